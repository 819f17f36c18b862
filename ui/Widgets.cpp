/*
 * Builds named buttons, actions and menus, chooses panel colours by measured contrast, and steers
 * windows through event filters. DragHandle and KeepInsideParent install themselves when
 * constructed and are owned by the handle or the panel, while DefaultButton has to be installed by
 * its user. The two panel filters work together without knowing each other: a drag moves the
 * panel, and the Move event this causes lets the other filter pull it back inside. The colour
 * helpers share one luminance formula.
 */
#include "ui/Widgets.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <QAbstractButton>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <QColor>

namespace ui {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QRect& place,
                        const QString& hint) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    if (!hint.isEmpty()) button->setToolTip(hint);
    return button;
}

QAction* makeAction(QMenu* menu, const char* name, const QString& caption) {
    auto* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QMenu* makeMenu(QWidget* parent, const char* name, const QString& caption) {
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

DragHandle::DragHandle(QWidget* handle, QWidget* panel) : QObject(handle), panel_(panel) {
    handle->installEventFilter(this);
}

bool DragHandle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            dragging_ = true;
            // The offset mixes global mouse and parent-relative panel coordinates, which cancels
            // out on each move: a press at x 500 with the panel at 100 stores 400, so the mouse at
            // 520 puts the panel at 120. Handle-relative positions would shift as the handle
            // travels with its panel.
            grab_ = e->globalPosition().toPoint() - panel_->pos();
            return true;
        }
        case QEvent::MouseMove: {
            if (!dragging_) return false;
            auto* e = static_cast<QMouseEvent*>(event);
            panel_->move(e->globalPosition().toPoint() - grab_);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Releasing another button in the middle of a drag does not end it.
            if (!dragging_ || e->button() != Qt::LeftButton) return false;
            dragging_ = false;
            return true;
        }
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

KeepInsideParent::KeepInsideParent(QWidget* panel) : QObject(panel), panel_(panel) {
    panel->installEventFilter(this);
    // The filter goes on the parent the panel has now, so the panel must be placed in its parent
    // first.
    if (QWidget* parent = panel->parentWidget()) parent->installEventFilter(this);
}

bool KeepInsideParent::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool panelChanged =
        watched == panel_ && (type == QEvent::Move || type == QEvent::Show || type == QEvent::Resize);
    const bool parentShrank = watched == panel_->parentWidget() && type == QEvent::Resize;
    if ((panelChanged || parentShrank) && panel_->isVisible()) pullIn();
    return QObject::eventFilter(watched, event);
}

void KeepInsideParent::pullIn() {
    const QWidget* parent = panel_->parentWidget();
    if (!parent) return;
    const QPoint at = panel_->pos();
    // In a parent 800 wide, a panel 300 wide may have x from 0 to 500, so 600 becomes 500. The
    // inner max keeps the upper bound from going negative for a panel larger than its parent, as
    // std::clamp needs its bounds in order.
    const QPoint inside(std::clamp(at.x(), 0, std::max(0, parent->width() - panel_->width())),
                        std::clamp(at.y(), 0, std::max(0, parent->height() - panel_->height())));
    // The move sends a new Move event back through the filter; doing nothing when the position
    // already fits ends that recursion.
    if (inside != at) panel_->move(inside);
}

namespace {

// Undoes the sRGB gamma of each channel, then weighs the channels by how bright the eye sees them:
// 0 for black, 1 for white.
double RelativeLuminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // Adding 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21. The order
    // of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor captionBand(const QColor& highlight, const QColor& title) {
    constexpr double kReadable = 4.5;
    QColor band = highlight.toRgb();
    // A light title goes on a darker band, a dark title on a lighter one.
    const bool lightTitle = RelativeLuminance(title) > 0.18;
    // A highlight that is readable already is returned unchanged. The step limit guarantees an
    // end, so a band that never reaches the ratio is returned as far as it got.
    for (int step = 0; step < 64 && contrastRatio(band, title) < kReadable; ++step) {
        band = lightTitle ? band.darker(110) : band.lighter(110);
        // At full value a colour can still be dark, as pure blue is, so saturation is cut as well
        // to move the band towards white.
        if (!lightTitle && band.value() == 255) band = QColor::fromHsvF(band.hsvHueF(), band.hsvSaturationF() * 0.8, 1.0);
    }
    return band;
}

QColor panelBody(const QPalette& palette) {
    constexpr double kReadable = 4.5;
    const QColor text = palette.color(QPalette::WindowText);
    const QColor midlight = palette.color(QPalette::Midlight);
    return contrastRatio(midlight, text) >= kReadable ? midlight : palette.color(QPalette::Window);
}

void popupAtCursor(QMenu* menu) { menu->popup(QCursor::pos()); }

DefaultButton::DefaultButton(QWidget* window) : QObject(window), window_(window) {}

// Installed on the window and its children: a Return or Enter that reaches the
// window unhandled (a line edit, a combo box, a button pass it on) clicks the
// default button.
bool DefaultButton::eventFilter(QObject* watched, QEvent* event) {
    // Keys seen on their way to a child are left alone, so the focused control gets them first.
    // The QPointer turns null when its button is deleted, and Enter then clicks nothing.
    if (watched == window_ && event->type() == QEvent::KeyPress && button_) {
        auto* e = static_cast<QKeyEvent*>(event);
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && button_->isEnabled()) {
            button_->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui

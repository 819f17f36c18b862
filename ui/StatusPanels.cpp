#include "ui/StatusPanels.h"

#include <QHBoxLayout>

namespace ui {

StatusPanels::StatusPanels(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    setFixedHeight(19);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const int widths[4] = {250, 250, 150, 200};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Each panel its full width where the window has room; on a narrow
        // screen they all give way in proportion, so that the bar never
        // makes the window wider than the screen.
        label->resize(widths[i], label->height());
        label->setMaximumWidth(widths[i]);
        // The clock (panel 2) keeps room for the whole date and time.
        if (i == 2) label->setMinimumWidth(widths[i]);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label, widths[i]);
        panels_[static_cast<std::size_t>(i)] = label;
    }
    layout->addStretch(1);
}

void StatusPanels::setText(int panel, const QString& text) { panels_.at(static_cast<std::size_t>(panel))->setText(text); }

QString StatusPanels::text(int panel) const { return panels_.at(static_cast<std::size_t>(panel))->text(); }

}  // namespace ui

#pragma once
// Small window behaviours shared by the panels and the main window.
#include <QObject>
#include <QPoint>
#include <QAbstractButton>
#include <QPointer>

class QAction;
class QColor;
class QMenu;
class QPushButton;
class QRect;
class QWidget;

namespace ui {

// Pressing the left button on the handle and moving drags the panel inside
// its parent; other buttons do nothing.
class DragHandle : public QObject {
    Q_OBJECT
public:
    DragHandle(QWidget* handle, QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* panel_;
    bool dragging_ = false;
    QPoint grab_;
};

// Keeps a floating panel inside its parent: when it is shown, moved or
// resized, and when the parent shrinks, it moves back in as far as it fits
// (a panel larger than its parent keeps its top-left corner in view).
class KeepInsideParent : public QObject {
    Q_OBJECT
public:
    explicit KeepInsideParent(QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pullIn();

    QWidget* panel_;
};

// A push button carrying its form name, at its place; it never becomes the
// default button by taking focus.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QRect& place,
                        const QString& hint = {});
// A menu entry carrying its form name.
QAction* makeAction(QMenu* menu, const char* name, const QString& caption);
QMenu* makeMenu(QWidget* parent, const char* name, const QString& caption = {});

// The contrast of two colours as the accessibility guidelines measure it,
// from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// A panel's caption band: the palette's highlight, darkened as far as it
// takes for `title` to stand out from it by at least 4.5 to 1.
QColor captionBand(const QColor& highlight, const QColor& title);
// A floating panel's body: the palette's midlight, a shade lighter than the
// window, unless the palette's text cannot be read on it (a dark desktop
// that leaves the bevel shades light); then the window colour itself.
QColor panelBody(const QPalette& palette);

// Pops the menu up with its top-left corner at the mouse cursor.
void popupAtCursor(QMenu* menu);

// The window's default button: Enter that the focused control does not take
// itself clicks it. Until one is set, Enter does nothing.
class DefaultButton : public QObject {
    Q_OBJECT
public:
    explicit DefaultButton(QWidget* window);
    void set(QAbstractButton* button) { button_ = button; }
    QAbstractButton* get() const { return button_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QPointer<QAbstractButton> button_;
};

}  // namespace ui

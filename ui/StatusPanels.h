#pragma once
#include <QLabel>
#include <QWidget>
#include <array>

namespace ui {

// The status bar StatusBar1: four panels of fixed widths, by index.
class StatusPanels : public QWidget {
    Q_OBJECT
public:
    explicit StatusPanels(QWidget* parent = nullptr);
    void setText(int panel, const QString& text);
    QString text(int panel) const;

private:
    std::array<QLabel*, 4> panels_{};
};

}  // namespace ui

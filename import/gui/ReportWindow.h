#pragma once
// The import's report at its end: created, skipped as duplicate, refused,
// with row numbers, in a text that can be selected and copied whole.
#include <QDialog>

namespace importing::gui {

class ReportWindow : public QDialog {
    Q_OBJECT
public:
    ReportWindow(const QString& report, QWidget* parent);
};

}  // namespace importing::gui

#pragma once
// "导入客户…": choose a file, check it in the preview, import it under the
// program's usual progress window with 取消, show the report, and reload the
// grid so the new records show last.
#include <QObject>

class QWidget;

namespace db {
class Database;
}
namespace ui {
class Clock;
class RecordsView;
}  // namespace ui

namespace importing::gui {

class ImportCommand : public QObject {
    Q_OBJECT
public:
    ImportCommand(db::Database& database, const ui::Clock& clock, ui::RecordsView& view, QWidget* window,
                  QObject* parent);

    // The whole import, from the file dialog to the report.
    void importCustomers();

private:
    db::Database& database_;
    const ui::Clock& clock_;
    ui::RecordsView& view_;
    QWidget* window_;
};

}  // namespace importing::gui

#pragma once
// "导出为Excel文件": the grid's rows to an xlsx workbook under a name the user
// chooses, with a progress dialog while a long export runs.
#include <QObject>

class QWidget;

namespace db {
class Dataset;
}

namespace exporting {

class WorkbookExport : public QObject {
    Q_OBJECT
public:
    // `query` is the grid's dataset ASQLite3Query1; the export walks it, so the
    // grid follows. `window` owns the progress dialog.
    WorkbookExport(db::Dataset& query, QWidget* window, QObject* parent);

    // Asks for the file name and writes the grid's rows to it.
    void exportWorkbook();

private:
    db::Dataset& query_;
    QWidget* window_;
};

}  // namespace exporting

#pragma once
// The one window of the program: it builds and composes every part, owns the
// database objects, and runs start-up and the close confirmation.
#include <QMainWindow>
#include <memory>
#include <string>

#include "app/startup/Startup.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "text/LocaleFormats.h"
#include "ui/Clock.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace browse {
class RecordGrid;
class GridCommands;
class SearchCommands;
}  // namespace browse
namespace editor {
class EditorPanel;
class RecordCommands;
}  // namespace editor
namespace exporting {
class WorkbookExport;
class RecordCardExport;
}  // namespace exporting
namespace maintenance {
class SqlPanel;
class PasswordPanel;
class BackupCommands;
}  // namespace maintenance
namespace ui {
class DefaultButton;
class StatusPanels;
}  // namespace ui

class MainWindow : public QMainWindow, private app::StartupUi {
    Q_OBJECT
public:
    // `formats` are the system's date and time formats (tests pass fixed ones).
    explicit MainWindow(std::unique_ptr<text::LocaleFormats> formats = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    using Outcome = app::Startup::Outcome;
    // The start-up sequence: database, password, first load.
    Outcome FormCreate();
    // Every close request passes here; true lets the window close.
    bool FormCloseQuery();
    void Timer1Timer();

    const std::string& StoredDigest() const { return startup_.StoredDigest(); }
    const ui::Clock& Clock() const { return clock_; }

    // Database objects.
    db::Database ASQLite3DB1;
    db::Dataset ASQLite3Query1;
    db::Dataset PassQuery;
    db::Dataset ASQLite3QuerySql;

    // Controls, named as on the form.
    QLabel* Image1;
    QLabel* Label14;
    QFrame* GroupBox3;
    QLabel* Label4;
    QComboBox* ComboBoxDB;
    QComboBox* ComboBoxSearch;
    QPushButton* ButtonSearch;
    QPushButton* Refreshdata;
    QPushButton* Firstrecord;
    QPushButton* Lastrecord;
    QPushButton* ShangYiTiao;
    QPushButton* XiaYiTiao;
    QPushButton* Button_AddDb;
    QPushButton* Button_DeleteDb;
    browse::RecordGrid* DBGrid1;
    ui::StatusPanels* StatusBar1;
    QLineEdit* Ver;
    QPushButton* DBGridPaiLie;
    maintenance::SqlPanel* SQLRun;
    maintenance::PasswordPanel* SetPassPanel;
    editor::EditorPanel* GroupBox;
    QTimer* Timer1;

    QMenu* N1;
    QAction* N14;
    QAction* N16;
    QAction* Excel1;
    QAction* N2;
    QMenu* N3;
    QAction* SQL1;
    QAction* N4;
    QAction* DelAllDateInfo;
    QMenu* N5;
    QAction* N9;
    QMenu* N6;
    QAction* N8;
    QAction* N15;
    QMenu* PopupMenu_DBGrid;
    QAction* N7;
    QAction* N18;
    QAction* N19;
    QAction* N17;
    QAction* N20;
    QAction* N21;

    void N2Click();
    void N9Click();
    void N8Click();
    void N15Click();
    void Image1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildBanner(QWidget* client);
    void BuildSearchStrip(QWidget* client);
    void BuildMenus();
    void BuildPanels(QWidget* client);
    void WireCommands();
    void SetTabOrder();

    // What start-up asks of the window.
    void ShowMessage(const QString& text) override;
    void ShowError(const std::exception& error) override;
    std::string AskPassword() override;
    void FillColumnList(const std::vector<std::string>& columns) override;
    void RecordsOpened() override;
    std::string PageLink(const QString& address) const;

    std::unique_ptr<text::LocaleFormats> formats_;
    ui::Clock clock_;
    app::Startup startup_;
    ui::DefaultButton* defaultButton_;
    browse::GridCommands* gridCommands_ = nullptr;
    browse::SearchCommands* searchCommands_ = nullptr;
    editor::RecordCommands* recordCommands_ = nullptr;
    maintenance::BackupCommands* backupCommands_ = nullptr;
    exporting::WorkbookExport* workbookExport_ = nullptr;
    exporting::RecordCardExport* recordCardExport_ = nullptr;
};

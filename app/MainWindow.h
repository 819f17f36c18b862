#pragma once
// The one window of the program: it builds and composes every part, owns the
// database objects, and runs start-up and the close confirmation. The parts
// talk through the signals and small interfaces it connects here.
#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>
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
class LiveGrid;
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
namespace importing::gui {
class ImportCommand;
}  // namespace importing::gui
namespace maintenance {
class SqlPanel;
class PasswordPanel;
class BackupCommands;
}  // namespace maintenance
namespace app {
class WindowCall;
}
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
    Outcome start();
    // A shared database's connection URI in place of db.db; before start().
    void setDatabaseName(const std::string& name) { startup_.setDatabaseName(name); }
    // Every close request passes here; true lets the window close.
    bool confirmClose();
    // Shows the window where and as large as it was when it closed last,
    // maximised the first time.
    void showRemembered();
    // Keeps the window's place and size, the panels' places and the search
    // column for the next start (done when the window closes).
    void remember();
    // The next password prompt is answered with `password` instead of asking.
    void logInOnceWith(std::string password) { handedPassword_ = std::move(password); }
    // One tick of the 50 ms clock: the date texts and status panel 2.
    void tick();

    const std::string& storedDigest() const { return startup_.storedDigest(); }
    const ui::Clock& clock() const { return clock_; }
    db::Database& database() { return database_; }
    // The grid's dataset.
    db::Dataset& records() { return records_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBanner(QWidget* client);
    void buildSearchStrip(QWidget* client);
    void buildMenus();
    void buildPanels(QWidget* client);
    void wireCommands();
    void addShortcuts();
    void setUpTabOrder();
    void showPanel(QWidget* panel);
    // The floating panels, top to bottom.
    std::array<QWidget*, 3> panels() const;

    // Slots of the controls; each runs its command guarded.
    void loadSelectedRecord();
    void addRecord();
    void saveRecord();
    void deleteRecord();
    void exportCard();
    void startCalculator();
    void openPublisherPage();
    void openPartnerPage();
    std::string pageLink(const QString& address) const;

    // What start-up asks of the window.
    void showMessage(const QString& text) override;
    void showError(const std::exception& error) override;
    std::string askPassword() override;
    std::optional<std::string> askServerPassword() override;
    void fillColumnList(const std::vector<std::string>& columns) override;
    void recordsOpened() override;
    void databaseHeld() override;
    bool handOverToRunning() override;

    // Database objects.
    db::Database database_;     // ASQLite3DB1
    db::Dataset records_;       // ASQLite3Query1, the grid's rows
    db::Dataset passwordQuery_; // PassQuery
    db::Dataset sqlQuery_;      // ASQLite3QuerySql, the SQL editor's

    std::unique_ptr<text::LocaleFormats> formats_;
    ui::Clock clock_;
    app::Startup startup_;

    QLabel* banner_;               // Image1
    QLabel* bannerTitle_;          // Label14
    QFrame* searchStrip_;          // GroupBox3
    QComboBox* columnBox_;         // ComboBoxDB
    QComboBox* keywordBox_;        // ComboBoxSearch
    QPushButton* searchButton_;    // ButtonSearch
    QPushButton* refreshButton_;   // Refreshdata
    QPushButton* firstButton_;     // Firstrecord
    QPushButton* lastButton_;      // Lastrecord
    QPushButton* previousButton_;  // ShangYiTiao
    QPushButton* nextButton_;      // XiaYiTiao
    QPushButton* newRecordButton_; // Button_AddDb
    QPushButton* deleteButton_;    // Button_DeleteDb
    browse::RecordGrid* grid_;     // DBGrid1
    ui::StatusPanels* statusBar_;  // StatusBar1
    QLineEdit* versionEdit_;       // Ver, hidden
    QPushButton* arrangeButton_;   // DBGridPaiLie, hidden
    maintenance::SqlPanel* sqlPanel_;            // SQLRun
    maintenance::PasswordPanel* passwordPanel_;  // SetPassPanel
    editor::EditorPanel* editorPanel_;           // GroupBox
    QTimer* clockTimer_;                         // Timer1
    QMenu* gridMenu_;                            // PopupMenu_DBGrid

    ui::DefaultButton* defaultButton_ = nullptr;
    browse::GridCommands* gridCommands_ = nullptr;
    browse::SearchCommands* searchCommands_ = nullptr;
    browse::LiveGrid* liveGrid_ = nullptr;
    std::unique_ptr<editor::RecordCommands> recordCommands_;
    maintenance::BackupCommands* backupCommands_ = nullptr;
    exporting::WorkbookExport* workbookExport_ = nullptr;
    importing::gui::ImportCommand* importCommand_ = nullptr;  // importAction
    exporting::RecordCardExport* recordCardExport_ = nullptr;
    app::WindowCall* windowCall_ = nullptr;
    std::optional<std::string> handedPassword_;
};

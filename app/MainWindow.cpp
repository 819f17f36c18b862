#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/AppTexts.h"
#include "browse/GridCommands.h"
#include "browse/RecordGrid.h"
#include "browse/SearchCommands.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "editor/RecordCommands.h"
#include "export/RecordCardExport.h"
#include "export/WorkbookExport.h"
#include "maintenance/BackupCommands.h"
#include "maintenance/PasswordPanel.h"
#include "maintenance/SqlPanel.h"
#include "text/Gbk.h"
#include "text/PasswordDigest.h"
#include "ui/BlankPlacedLabel.h"
#include "ui/Handlers.h"
#include "ui/Messages.h"
#include "ui/Platform.h"
#include "ui/Settings.h"
#include "ui/StatusPanels.h"
#include "ui/Widgets.h"

namespace {

const QString kVersion = QStringLiteral("1.5.20091207");

}  // namespace

MainWindow::MainWindow(std::unique_ptr<text::LocaleFormats> formats, QWidget* parent)
    : QMainWindow(parent),
      records_(database_, "ASQLite3Query1"),
      passwordQuery_(database_, "PassQuery"),
      sqlQuery_(database_, "ASQLite3QuerySql"),
      formats_(formats ? std::move(formats) : std::make_unique<text::LocaleFormats>()),
      clock_(*formats_),
      startup_(database_, passwordQuery_, records_) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ui::ApplicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    // The form's fonts are the Windows CJK faces; where they are missing the
    // desktop's CJK face stands in, so that blanks and glyphs keep their width.
    for (const auto& face : {QStringLiteral("宋体"), QStringLiteral("黑体")}) {
        QFont::insertSubstitutions(face, {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
                                          QStringLiteral("Noto Sans CJK SC")});
    }
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    setFont(font);
    ui::SetDialogParent(this);

    database_.SetDefaultExt(std::string(db::schema::kDefaultExt));
    database_.SetFormats(formats_.get());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildBanner(client);
    buildSearchStrip(client);
    grid_ = new browse::RecordGrid(records_, client);
    statusBar_ = new ui::StatusPanels(client);
    statusBar_->SetText(1, app::texts::PublisherNotice(ui::settings::PublisherHost()));
    layout->addWidget(banner_);
    layout->addWidget(searchStrip_);
    layout->addWidget(grid_, 1);
    layout->addWidget(statusBar_);

    versionEdit_ = new QLineEdit(kVersion, client);
    versionEdit_->setObjectName(QStringLiteral("Ver"));
    versionEdit_->hide();
    // Column arrangement has no button of its own to click any more; the
    // hidden button stays for whoever looks for it by name.
    arrangeButton_ = ui::MakeButton(client, "DBGridPaiLie", app::texts::kArrange, QRect(0, 0, 75, 25));
    arrangeButton_->hide();

    buildMenus();
    buildPanels(client);
    defaultButton_ = new ui::DefaultButton(this);
    installEventFilter(defaultButton_);
    wireCommands();
    addShortcuts();
    setUpTabOrder();

    // Nominal size 736 x 580 with the frame (client area 728 x 534), centred;
    // the window opens maximised.
    resize(728, 534 + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(736 / 2, 580 / 2));
    }

    clockTimer_ = new QTimer(this);
    clockTimer_->setObjectName(QStringLiteral("Timer1"));
    clockTimer_->setInterval(50);
    connect(clockTimer_, &QTimer::timeout, this, &MainWindow::tick);
    clockTimer_->start();

    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (manager.allowsInteraction() && !confirmClose()) manager.cancel();
    });
}

MainWindow::~MainWindow() {
    ui::SetDialogParent(nullptr);
    // The grid's model observes the dataset: let it go before the datasets.
    delete grid_;
}

void MainWindow::buildBanner(QWidget* client) {
    banner_ = new QLabel(client);
    banner_->setObjectName(QStringLiteral("Image1"));
    banner_->setPixmap(QPixmap(QStringLiteral(":/banner.jpg")));
    banner_->setScaledContents(true);
    banner_->setFixedHeight(68);
    banner_->setCursor(Qt::PointingHandCursor);
    banner_->installEventFilter(this);

    bannerTitle_ = new QLabel(app::texts::kBannerTitle, banner_);
    bannerTitle_->setObjectName(QStringLiteral("Label14"));
    bannerTitle_->setGeometry(40, 22, 240, 29);
    QFont bannerFont(QStringLiteral("黑体"));
    bannerFont.setPixelSize(29);
    bannerFont.setBold(true);
    bannerTitle_->setFont(bannerFont);
    bannerTitle_->setAttribute(Qt::WA_TranslucentBackground);
    // A click on the title is a click on the banner.
    bannerTitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MainWindow::buildSearchStrip(QWidget* client) {
    searchStrip_ = new QFrame(client);
    searchStrip_->setObjectName(QStringLiteral("GroupBox3"));
    searchStrip_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    searchStrip_->setFixedHeight(43);

    // One label for both boxes: its blanks put the second word between them.
    auto* label4 = new ui::BlankPlacedLabel(app::texts::kSearchLabel, searchStrip_);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->move(8, 18);
    label4->Fit();

    columnBox_ = new QComboBox(searchStrip_);
    columnBox_->setObjectName(QStringLiteral("ComboBoxDB"));
    columnBox_->setEditable(true);
    columnBox_->setInsertPolicy(QComboBox::NoInsert);
    columnBox_->setGeometry(64, 14, 113, 21);
    columnBox_->setEditText(app::texts::kDefaultSearchColumn);

    keywordBox_ = new QComboBox(searchStrip_);
    keywordBox_->setObjectName(QStringLiteral("ComboBoxSearch"));
    keywordBox_->setEditable(true);
    keywordBox_->setInsertPolicy(QComboBox::NoInsert);
    keywordBox_->setGeometry(293, 14, 108, 21);

    QWidget* strip = searchStrip_;
    searchButton_ = ui::MakeButton(strip, "ButtonSearch", app::texts::kSearch, QRect(405, 11, 46, 25));
    refreshButton_ = ui::MakeButton(strip, "Refreshdata", app::texts::kRefresh, QRect(450, 11, 46, 25));
    firstButton_ = ui::MakeButton(strip, "Firstrecord", QStringLiteral("≮"), QRect(505, 11, 22, 25), app::texts::kFirst);
    lastButton_ = ui::MakeButton(strip, "Lastrecord", QStringLiteral("≯"), QRect(529, 11, 22, 25), app::texts::kLast);
    previousButton_ =
        ui::MakeButton(strip, "ShangYiTiao", QStringLiteral("<"), QRect(553, 11, 22, 25), app::texts::kPrevious);
    nextButton_ = ui::MakeButton(strip, "XiaYiTiao", QStringLiteral(">"), QRect(577, 11, 22, 25), app::texts::kNext);
    newRecordButton_ =
        ui::MakeButton(strip, "Button_AddDb", QStringLiteral("+"), QRect(601, 11, 22, 25), app::texts::kNewRecordHint);
    deleteButton_ =
        ui::MakeButton(strip, "Button_DeleteDb", QStringLiteral("-"), QRect(626, 11, 22, 25), app::texts::kDeleteHint);
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* mainMenu = ui::MakeMenu(this, "N1", app::texts::kMainMenu);
    QAction* setPassword = ui::MakeAction(mainMenu, "N14", app::texts::kSetPassword);
    mainMenu->addSeparator()->setObjectName(QStringLiteral("N16"));
    QAction* exportWorkbook = ui::MakeAction(mainMenu, "Excel1", app::texts::kExportWorkbook);
    QAction* quit = ui::MakeAction(mainMenu, "N2", app::texts::kQuit);
    QMenu* databaseMenu = ui::MakeMenu(this, "N3", app::texts::kDatabaseMenu);
    QAction* sqlEditor = ui::MakeAction(databaseMenu, "SQL1", app::texts::kSqlEditor);
    QAction* backUp = ui::MakeAction(databaseMenu, "N4", app::texts::kBackUp);
    QAction* clearAll = ui::MakeAction(databaseMenu, "DelAllDateInfo", app::texts::kClearAll);
    QMenu* toolsMenu = ui::MakeMenu(this, "N5", app::texts::kToolsMenu);
    QAction* calculator = ui::MakeAction(toolsMenu, "N9", app::texts::kCalculator);
    QMenu* aboutMenu = ui::MakeMenu(this, "N6", app::texts::kAboutMenu);
    QAction* publisher = ui::MakeAction(aboutMenu, "N8", app::texts::kPublisherPage);
    QAction* partner = ui::MakeAction(aboutMenu, "N15", app::texts::kPartnerPage);
    for (QMenu* menu : {mainMenu, databaseMenu, toolsMenu, aboutMenu}) bar->addMenu(menu);

    gridMenu_ = ui::MakeMenu(this, "PopupMenu_DBGrid");
    grid_->SetPopupMenu(gridMenu_);

    ui::OnTriggered(setPassword, this, [this] { passwordPanel_->show(); });
    ui::OnTriggered(exportWorkbook, this, [this] { workbookExport_->exportWorkbook(); });
    connect(quit, &QAction::triggered, this, &QWidget::close);
    ui::OnTriggered(sqlEditor, this, [this] { sqlPanel_->show(); });
    ui::OnTriggered(backUp, this, [this] { backupCommands_->backUp(); });
    ui::OnTriggered(clearAll, this, [this] { backupCommands_->clearAll(); });
    ui::OnTriggered(calculator, this, [this] { startCalculator(); });
    ui::OnTriggered(publisher, this, [this] { openPublisherPage(); });
    ui::OnTriggered(partner, this, [this] { openPartnerPage(); });
}

void MainWindow::buildPanels(QWidget* client) {
    // Created bottom to top: the editor lies over the password panel, which
    // lies over the SQL editor. Showing a panel never changes that order.
    gridCommands_ = new browse::GridCommands(*grid_, *statusBar_, this);
    sqlPanel_ = new maintenance::SqlPanel(sqlQuery_, *gridCommands_, client);
    sqlPanel_->setGeometry(16, 336, 377, 89);
    passwordPanel_ = new maintenance::PasswordPanel(records_, *gridCommands_, client);
    passwordPanel_->setGeometry(40, 168, 233, 145);
    editorPanel_ = new editor::EditorPanel(client);
    editorPanel_->setGeometry(328, 112, 361, 363);
    sqlPanel_->raise();
    passwordPanel_->raise();
    editorPanel_->raise();
}

void MainWindow::wireCommands() {
    searchCommands_ = new browse::SearchCommands(database_, *grid_, {columnBox_, keywordBox_, searchButton_},
                                                 *statusBar_, *defaultButton_, this);
    recordCommands_ =
        std::make_unique<editor::RecordCommands>(*editorPanel_, database_, *gridCommands_, *statusBar_, clock_);
    backupCommands_ = new maintenance::BackupCommands(database_, records_, *gridCommands_, *statusBar_, clock_, this);
    workbookExport_ = new exporting::WorkbookExport(records_, this, this);
    recordCardExport_ = new exporting::RecordCardExport(this);

    ui::OnClick(refreshButton_, this, [this] { gridCommands_->reload(); });
    ui::OnClick(arrangeButton_, this, [this] { gridCommands_->arrangeColumns(); });
    // The grid's popup entries do what the buttons they stand for do.
    const std::function<void()> first = [this] { gridCommands_->moveToFirst(); };
    const std::function<void()> last = [this] { gridCommands_->moveToLast(); };
    const std::function<void()> previous = [this] { gridCommands_->moveToPrevious(); };
    const std::function<void()> next = [this] { gridCommands_->moveToNext(); };
    const std::function<void()> newRecord = [this] { editorPanel_->clearForNewRecord(); };
    // "-" in the strip deletes exactly as the editor's "删除" does.
    const std::function<void()> remove = [this] { recordCommands_->remove(); };
    const struct {
        QPushButton* button;
        const char* entry;
        QString caption;
        const std::function<void()>& run;
    } commands[] = {{firstButton_, "N7", app::texts::kFirst, first},
                    {previousButton_, "N18", app::texts::kPrevious, previous},
                    {nextButton_, "N19", app::texts::kNext, next},
                    {lastButton_, "N17", app::texts::kLast, last},
                    {newRecordButton_, "N20", app::texts::kAddRecord, newRecord},
                    {deleteButton_, "N21", app::texts::kDeleteHint, remove}};
    for (const auto& command : commands) {
        // The symbol buttons are read out by what they do.
        command.button->setAccessibleName(command.caption);
        ui::OnClick(command.button, this, command.run);
        ui::OnTriggered(ui::MakeAction(gridMenu_, command.entry, command.caption), this, command.run);
    }
    connect(grid_, &browse::RecordGrid::DoubleClicked, this, &MainWindow::loadSelectedRecord);
    connect(gridCommands_, &browse::GridCommands::recordSelected, editorPanel_, &editor::EditorPanel::selectRecord);
    connect(editorPanel_, &editor::EditorPanel::addRequested, this, &MainWindow::addRecord);
    connect(editorPanel_, &editor::EditorPanel::saveRequested, this, &MainWindow::saveRecord);
    connect(editorPanel_, &editor::EditorPanel::deleteRequested, this, &MainWindow::deleteRecord);
    connect(editorPanel_, &editor::EditorPanel::exportCardRequested, this, &MainWindow::exportCard);
}

void MainWindow::addShortcuts() {
    // Keys only: no caption changes.
    const auto shortcut = [this](QKeySequence keys, auto handler) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, handler);
    };
    shortcut(QKeySequence(Qt::Key_F5), [this] { ui::RunGuarded([this] { gridCommands_->reload(); }); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        keywordBox_->setFocus(Qt::ShortcutFocusReason);
        keywordBox_->lineEdit()->selectAll();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    // Escape hides the floating panel that lies on top of the others.
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        for (QWidget* panel : {static_cast<QWidget*>(editorPanel_), static_cast<QWidget*>(passwordPanel_),
                               static_cast<QWidget*>(sqlPanel_)}) {
            if (panel->isVisible()) {
                panel->hide();
                return;
            }
        }
    });
}

void MainWindow::setUpTabOrder() {
    QWidget* order[] = {grid_,      columnBox_,     keywordBox_, searchButton_,   refreshButton_, firstButton_,
                        lastButton_, previousButton_, nextButton_, newRecordButton_, deleteButton_};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    grid_->setFocus();
}

// --- record commands ---------------------------------------------------------

void MainWindow::loadSelectedRecord() {
    ui::RunGuarded([this] { editorPanel_->loadCurrentRow(records_); });
}

void MainWindow::addRecord() { ui::RunGuarded([this] { recordCommands_->add(); }); }

void MainWindow::saveRecord() { ui::RunGuarded([this] { recordCommands_->save(); }); }

void MainWindow::deleteRecord() { ui::RunGuarded([this] { recordCommands_->remove(); }); }

void MainWindow::exportCard() {
    ui::RunGuarded([this] {
        recordCardExport_->exportCard(editorPanel_->typedRecord(),
                                      editorPanel_->fieldText(db::schema::kNameColumn));
    });
}

// --- start-up ----------------------------------------------------------------

MainWindow::Outcome MainWindow::start() {
    setWindowTitle(app::texts::kCaptionPrefix + versionEdit_->text());
    return startup_.Run(*this);
}

void MainWindow::ShowMessage(const QString& text) { ui::ShowMessage(text); }

void MainWindow::ShowError(const std::exception& error) { ui::ShowDefaultError(ui::ErrorText(error)); }

std::string MainWindow::AskPassword() {
    return ui::CurrentDialogs().AskPassword(app::texts::kPasswordCaption, app::texts::kPasswordLabel, text::kPasswordMaxBytes);
}

void MainWindow::FillColumnList(const std::vector<std::string>& columns) { searchCommands_->FillColumnList(columns); }

// Start-up has just opened "select * from info" on the grid's dataset: the
// rest of Refresh (column arrangement and the count) finishes the load;
// reloading every record a second time would only double the wait.
void MainWindow::RecordsOpened() {
    gridCommands_->arrangeColumns();
    statusBar_->SetText(0, browse::RecordCountText(records_.RecordCount()));
    grid_->InstallWheelHook();
}

// --- closing, the clock and the desktop ---------------------------------------

bool MainWindow::confirmClose() {
    return ui::AskYesNo(app::texts::kCloseCaption, app::texts::kCloseQuestion, ui::Icon::None, ui::Button::Yes, false);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool mayClose = false;
    ui::RunGuarded([&] { mayClose = confirmClose(); });
    if (mayClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::tick() {
    clock_.Tick(ui::CurrentPlatform().Now());
    statusBar_->SetText(2, clock_.DateTimeText());
}

void MainWindow::startCalculator() { ui::CurrentPlatform().StartProgram(ui::settings::Calculator()); }

std::string MainWindow::pageLink(const QString& address) const {
    return text::Gbk(address + QStringLiteral("/?qq=Zorvex") + versionEdit_->text());
}

void MainWindow::openPublisherPage() { ui::CurrentPlatform().OpenLink(pageLink(ui::settings::PublisherUrl())); }

void MainWindow::openPartnerPage() { ui::CurrentPlatform().OpenLink(pageLink(ui::settings::PartnerUrl())); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ui::RunGuarded([this] { openPublisherPage(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

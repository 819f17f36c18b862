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
#include <QScrollArea>
#include <QShortcut>
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/AppTexts.h"
#include "app/WindowCall.h"
#include "browse/GridCommands.h"
#include "browse/LiveGrid.h"
#include "browse/RecordGrid.h"
#include "browse/SearchCommands.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "editor/RecordCommands.h"
#include "export/RecordCardExport.h"
#include "export/WorkbookExport.h"
#include "import/ImportTexts.h"
#include "import/gui/ImportCommand.h"
#include "maintenance/BackupCommands.h"
#include "maintenance/PasswordPanel.h"
#include "maintenance/SqlPanel.h"
#include "text/Gbk.h"
#include "text/PasswordDigest.h"
#include "ui/BlankPlacedLabel.h"
#include "ui/Handlers.h"
#include "ui/Memory.h"
#include "ui/Messages.h"
#include "ui/Platform.h"
#include "ui/Settings.h"
#include "ui/StatusPanels.h"
#include "ui/Widgets.h"

namespace {

const QString kVersion = QStringLiteral("1.5.20091207");

// The least the client area needs: the search strip's buttons end at 648,
// and the record editor (the largest panel) is 363 high.
const QSize kSmallestClient(652, 400);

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
    setWindowTitle(ui::applicationTitle());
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
    ui::setDialogParent(this);

    database_.SetDefaultExt(std::string(db::schema::kDefaultExt));
    database_.SetFormats(formats_.get());

    // The client area scrolls inside the window when the window is smaller
    // than the form's fixed layout needs (a small screen, a large scale), so
    // that no control is ever out of reach.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("ClientScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setMinimumSize(kSmallestClient);
    scroller->setWidget(client);
    setCentralWidget(scroller);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildBanner(client);
    buildSearchStrip(client);
    grid_ = new browse::RecordGrid(records_, client);
    grid_->setAccessibleName(app::texts::kGridName);
    statusBar_ = new ui::StatusPanels(client);
    statusBar_->setText(1, app::texts::PublisherNotice(ui::settings::publisherHost()));
    layout->addWidget(banner_);
    layout->addWidget(searchStrip_);
    layout->addWidget(grid_, 1);
    layout->addWidget(statusBar_);

    versionEdit_ = new QLineEdit(kVersion, client);
    versionEdit_->setObjectName(QStringLiteral("Ver"));
    versionEdit_->hide();
    // Column arrangement has no button of its own to click any more; the
    // hidden button stays for whoever looks for it by name.
    arrangeButton_ = ui::makeButton(client, "DBGridPaiLie", app::texts::kArrange, QRect(0, 0, 75, 25));
    arrangeButton_->hide();

    buildMenus();
    buildPanels(client);
    defaultButton_ = new ui::DefaultButton(this);
    installEventFilter(defaultButton_);
    wireCommands();
    addShortcuts();
    setUpTabOrder();

    // Nominal size 736 x 580 with the frame (client area 728 x 534), centred;
    // the window opens maximised the first time, then as it was left.
    // On a screen smaller than that (a small one, a large scale) it takes
    // the screen and starts at its corner: never partly off screen.
    resize(728, 534 + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QSize frame(736 - 728, 580 - 534 - menuBar()->sizeHint().height());
        resize(size().boundedTo(available.size() - frame));
        const QPoint centred = available.center() - QPoint(736 / 2, 580 / 2);
        move(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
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
    ui::setDialogParent(nullptr);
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
    label4->fit();

    columnBox_ = new QComboBox(searchStrip_);
    columnBox_->setObjectName(QStringLiteral("ComboBoxDB"));
    columnBox_->setEditable(true);
    columnBox_->setInsertPolicy(QComboBox::NoInsert);
    columnBox_->setGeometry(64, 14, 113, 21);
    const QString rememberedColumn = ui::memory::searchColumn();
    columnBox_->setEditText(rememberedColumn.isEmpty() ? app::texts::kDefaultSearchColumn : rememberedColumn);

    keywordBox_ = new QComboBox(searchStrip_);
    keywordBox_->setObjectName(QStringLiteral("ComboBoxSearch"));
    keywordBox_->setEditable(true);
    keywordBox_->setInsertPolicy(QComboBox::NoInsert);
    keywordBox_->setGeometry(293, 14, 108, 21);

    // Screen readers name each box by its word of the shared label: a label
    // of its own, linked to the box, carries it (an editable combo box is
    // named by its linked label alone). These labels are never drawn.
    const std::pair<QComboBox*, QString> named[] = {{columnBox_, app::texts::kColumnBoxName},
                                                    {keywordBox_, app::texts::kKeywordBoxName}};
    for (const auto& [box, name] : named) {
        auto* label = new QLabel(name, searchStrip_);
        label->setBuddy(box);
        label->hide();
        box->lineEdit()->setAccessibleName(name);
    }

    QWidget* strip = searchStrip_;
    searchButton_ = ui::makeButton(strip, "ButtonSearch", app::texts::kSearch, QRect(405, 11, 46, 25));
    refreshButton_ = ui::makeButton(strip, "Refreshdata", app::texts::kRefresh, QRect(450, 11, 46, 25));
    firstButton_ = ui::makeButton(strip, "Firstrecord", QStringLiteral("≮"), QRect(505, 11, 22, 25), app::texts::kFirst);
    lastButton_ = ui::makeButton(strip, "Lastrecord", QStringLiteral("≯"), QRect(529, 11, 22, 25), app::texts::kLast);
    previousButton_ =
        ui::makeButton(strip, "ShangYiTiao", QStringLiteral("<"), QRect(553, 11, 22, 25), app::texts::kPrevious);
    nextButton_ = ui::makeButton(strip, "XiaYiTiao", QStringLiteral(">"), QRect(577, 11, 22, 25), app::texts::kNext);
    newRecordButton_ =
        ui::makeButton(strip, "Button_AddDb", QStringLiteral("+"), QRect(601, 11, 22, 25), app::texts::kNewRecordHint);
    deleteButton_ =
        ui::makeButton(strip, "Button_DeleteDb", QStringLiteral("-"), QRect(626, 11, 22, 25), app::texts::kDeleteHint);
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* mainMenu = ui::makeMenu(this, "N1", app::texts::kMainMenu);
    QAction* setPassword = ui::makeAction(mainMenu, "N14", app::texts::kSetPassword);
    mainMenu->addSeparator()->setObjectName(QStringLiteral("N16"));
    QAction* exportWorkbook = ui::makeAction(mainMenu, "Excel1", app::texts::kExportWorkbook);
    QAction* importCustomers = ui::makeAction(mainMenu, "importAction", importing::texts::kImportEntry);
    QAction* quit = ui::makeAction(mainMenu, "N2", app::texts::kQuit);
    QMenu* databaseMenu = ui::makeMenu(this, "N3", app::texts::kDatabaseMenu);
    QAction* sqlEditor = ui::makeAction(databaseMenu, "SQL1", app::texts::kSqlEditor);
    QAction* backUp = ui::makeAction(databaseMenu, "N4", app::texts::kBackUp);
    QAction* clearAll = ui::makeAction(databaseMenu, "DelAllDateInfo", app::texts::kClearAll);
    QMenu* toolsMenu = ui::makeMenu(this, "N5", app::texts::kToolsMenu);
    QAction* calculator = ui::makeAction(toolsMenu, "N9", app::texts::kCalculator);
    QMenu* aboutMenu = ui::makeMenu(this, "N6", app::texts::kAboutMenu);
    QAction* publisher = ui::makeAction(aboutMenu, "N8", app::texts::kPublisherPage);
    QAction* partner = ui::makeAction(aboutMenu, "N15", app::texts::kPartnerPage);
    for (QMenu* menu : {mainMenu, databaseMenu, toolsMenu, aboutMenu}) bar->addMenu(menu);

    gridMenu_ = ui::makeMenu(this, "PopupMenu_DBGrid");
    grid_->setPopupMenu(gridMenu_);

    // Each command with keys of its own shows them at the right of its
    // entry; the captions stay as they are. The rest are reached through the
    // menu bar (F10, then the arrows).
    const std::pair<QAction*, QKeySequence> keys[] = {
        {setPassword, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {exportWorkbook, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {quit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {sqlEditor, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {backUp, QKeySequence(Qt::CTRL | Qt::Key_B)},
    };
    for (const auto& [action, sequence] : keys) action->setShortcut(sequence);

    ui::onTriggered(setPassword, this, [this] { showPanel(passwordPanel_); });
    ui::onTriggered(exportWorkbook, this, [this] {
        gridCommands_->catchUp();
        workbookExport_->exportWorkbook();
    });
    ui::onTriggered(importCustomers, this, [this] { importCommand_->importCustomers(); });
    connect(quit, &QAction::triggered, this, &QWidget::close);
    ui::onTriggered(sqlEditor, this, [this] { showPanel(sqlPanel_); });
    ui::onTriggered(backUp, this, [this] { backupCommands_->backUp(); });
    ui::onTriggered(clearAll, this, [this] { backupCommands_->clearAll(); });
    ui::onTriggered(calculator, this, [this] { startCalculator(); });
    ui::onTriggered(publisher, this, [this] { openPublisherPage(); });
    ui::onTriggered(partner, this, [this] { openPartnerPage(); });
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
    for (QWidget* panel : panels()) {
        // Where the user left it last time; always inside the client area.
        if (const auto place = ui::memory::panelPlace(panel->objectName())) panel->move(*place);
        new ui::KeepInsideParent(panel);
    }
}

std::array<QWidget*, 3> MainWindow::panels() const { return {editorPanel_, passwordPanel_, sqlPanel_}; }

void MainWindow::showRemembered() {
    // Where and how large it was when it closed last; maximised the first time.
    if (restoreGeometry(ui::memory::windowGeometry())) {
        show();
    } else {
        showMaximized();
    }
}

void MainWindow::remember() {
    ui::memory::setWindowGeometry(saveGeometry());
    for (QWidget* panel : panels()) ui::memory::setPanelPlace(panel->objectName(), panel->pos());
    ui::memory::setSearchColumn(columnBox_->currentText());
}

void MainWindow::wireCommands() {
    searchCommands_ = new browse::SearchCommands(database_, *grid_, {columnBox_, keywordBox_, searchButton_},
                                                 *statusBar_, *defaultButton_, this);
    recordCommands_ =
        std::make_unique<editor::RecordCommands>(*editorPanel_, database_, *gridCommands_, *statusBar_, clock_);
    backupCommands_ = new maintenance::BackupCommands(database_, records_, *gridCommands_, *statusBar_, clock_, this);
    workbookExport_ = new exporting::WorkbookExport(records_, this, this);
    importCommand_ = new importing::gui::ImportCommand(database_, clock_, *gridCommands_, this, this);
    recordCardExport_ = new exporting::RecordCardExport(this);

    ui::onClick(refreshButton_, this, [this] { gridCommands_->reload(); });
    ui::onClick(arrangeButton_, this, [this] { gridCommands_->arrangeColumns(); });
    // The grid's popup entries do what the buttons they stand for do.
    const std::function<void()> first = [this] { gridCommands_->moveToFirst(); };
    const std::function<void()> last = [this] { gridCommands_->moveToLast(); };
    const std::function<void()> previous = [this] { gridCommands_->moveToPrevious(); };
    const std::function<void()> next = [this] { gridCommands_->moveToNext(); };
    const std::function<void()> newRecord = [this] { editorPanel_->clearForNewRecord(); };
    // "-" in the strip deletes exactly as the editor's "删除" does.
    const std::function<void()> remove = [this] { recordCommands_->remove(); };
    // The popup's keys work while the grid has the focus, and the popup
    // shows them beside the entries.
    const struct {
        QPushButton* button;
        const char* entry;
        QString caption;
        const std::function<void()>& run;
        QKeySequence keys;
    } commands[] = {{firstButton_, "N7", app::texts::kFirst, first, QKeySequence(Qt::CTRL | Qt::Key_Home)},
                    {previousButton_, "N18", app::texts::kPrevious, previous, QKeySequence(Qt::CTRL | Qt::Key_Up)},
                    {nextButton_, "N19", app::texts::kNext, next, QKeySequence(Qt::CTRL | Qt::Key_Down)},
                    {lastButton_, "N17", app::texts::kLast, last, QKeySequence(Qt::CTRL | Qt::Key_End)},
                    {newRecordButton_, "N20", app::texts::kAddRecord, newRecord, QKeySequence(Qt::CTRL | Qt::Key_N)},
                    {deleteButton_, "N21", app::texts::kDeleteHint, remove, QKeySequence(Qt::Key_Delete)}};
    for (const auto& command : commands) {
        // The symbol buttons are read out by what they do.
        command.button->setAccessibleName(command.caption);
        ui::onClick(command.button, this, command.run);
        QAction* action = ui::makeAction(gridMenu_, command.entry, command.caption);
        action->setShortcut(command.keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(true);
        grid_->addAction(action);
        ui::onTriggered(action, this, command.run);
    }
    connect(grid_, &browse::RecordGrid::doubleClicked, this, &MainWindow::loadSelectedRecord);
    connect(grid_, &browse::RecordGrid::openRequested, this, [this] {
        loadSelectedRecord();
        // From the keyboard, the typing goes on in the editor.
        if (editorPanel_->isVisible()) editorPanel_->setFocus(Qt::OtherFocusReason);
    });
    connect(gridCommands_, &browse::GridCommands::recordSelected, editorPanel_, &editor::EditorPanel::selectRecord);
    connect(editorPanel_, &editor::EditorPanel::addRequested, this, &MainWindow::addRecord);
    connect(editorPanel_, &editor::EditorPanel::saveRequested, this, &MainWindow::saveRecord);
    connect(editorPanel_, &editor::EditorPanel::deleteRequested, this, &MainWindow::deleteRecord);
    connect(editorPanel_, &editor::EditorPanel::exportCardRequested, this, &MainWindow::exportCard);
    connect(editorPanel_, &editor::EditorPanel::loadStoredRequested, this,
            [this] { ui::runGuarded([this] { recordCommands_->loadStored(); }); });

    // On a shared database: other desks' changes come by themselves.
    liveGrid_ = new browse::LiveGrid(database_, *gridCommands_, *statusBar_, this);
    connect(liveGrid_, &browse::LiveGrid::changedElsewhere, this,
            [this](const db::RowChanges& changes) { recordCommands_->noticeChangesElsewhere(changes); });
}

void MainWindow::addShortcuts() {
    // Keys only: no caption changes.
    const auto shortcut = [this](QKeySequence keys, auto handler) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, handler);
    };
    shortcut(QKeySequence(Qt::Key_F5), [this] { ui::runGuarded([this] { gridCommands_->reload(); }); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        keywordBox_->setFocus(Qt::ShortcutFocusReason);
        keywordBox_->lineEdit()->selectAll();
    });
    // F10 opens the first menu; the arrows go on from there.
    shortcut(QKeySequence(Qt::Key_F10), [this] {
        if (!menuBar()->actions().isEmpty()) menuBar()->setActiveAction(menuBar()->actions().constFirst());
    });
    // Escape hides the floating panel that lies on top of the others; the
    // grid takes the focus back.
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        for (QWidget* panel : panels()) {
            if (panel->isVisible()) {
                const bool hadFocus = panel->isAncestorOf(QApplication::focusWidget());
                panel->hide();
                if (hadFocus) grid_->setFocus(Qt::OtherFocusReason);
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

// A panel opened from the menu takes the focus, so that the keys reach it.
void MainWindow::showPanel(QWidget* panel) {
    panel->show();
    panel->setFocus(Qt::OtherFocusReason);
}

// --- record commands ---------------------------------------------------------

void MainWindow::loadSelectedRecord() {
    ui::runGuarded([this] { editorPanel_->loadCurrentRow(records_); });
}

void MainWindow::addRecord() { ui::runGuarded([this] { recordCommands_->add(); }); }

void MainWindow::saveRecord() { ui::runGuarded([this] { recordCommands_->save(); }); }

void MainWindow::deleteRecord() { ui::runGuarded([this] { recordCommands_->remove(); }); }

void MainWindow::exportCard() {
    ui::runGuarded([this] {
        recordCardExport_->exportCard(editorPanel_->typedRecord(),
                                      editorPanel_->fieldText(db::schema::kNameColumn));
    });
}

// --- start-up ----------------------------------------------------------------

MainWindow::Outcome MainWindow::start() {
    setWindowTitle(app::texts::kCaptionPrefix + versionEdit_->text());
    return startup_.run(*this);
}

void MainWindow::showMessage(const QString& text) { ui::showMessage(text); }

void MainWindow::showError(const std::exception& error) { ui::showDefaultError(ui::errorText(error)); }

std::string MainWindow::askPassword() {
    if (handedPassword_) {
        std::string password = std::move(*handedPassword_);
        handedPassword_.reset();
        return password;
    }
    return ui::currentDialogs().askPassword(app::texts::kPasswordCaption, app::texts::kPasswordLabel, text::kPasswordMaxBytes);
}

std::optional<std::string> MainWindow::askServerPassword() {
    const std::string typed = ui::currentDialogs().askPassword(app::texts::kServerPasswordCaption,
                                                                app::texts::kPasswordLabel, text::kPasswordMaxBytes);
    if (typed.empty()) return std::nullopt;
    // The server reads its passwords as UTF-8.
    return text::fromGbk(typed).toStdString();
}

void MainWindow::fillColumnList(const std::vector<std::string>& columns) { searchCommands_->fillColumnList(columns); }

// Start-up has just opened "select * from info" on the grid's dataset: the
// rest of Refresh (column arrangement and the count) finishes the load;
// reloading every record a second time would only double the wait.
void MainWindow::recordsOpened() {
    gridCommands_->arrangeColumns();
    statusBar_->setText(0, browse::recordCountText(records_.RecordCount()));
    grid_->installWheelHook();
    liveGrid_->start();
}

namespace {
QString DatabaseFile() { return QString::fromLocal8Bit(db::schema::kDatabaseFile.data(), db::schema::kDatabaseFile.size()); }
}  // namespace

void MainWindow::databaseHeld() {
    windowCall_ = new app::WindowCall(this, this);
    windowCall_->listen(DatabaseFile());
}

bool MainWindow::handOverToRunning() { return app::WindowCall::askToShow(DatabaseFile()); }

// --- closing, the clock and the desktop ---------------------------------------

bool MainWindow::confirmClose() {
    return ui::askYesNo(app::texts::kCloseCaption, app::texts::kCloseQuestion, ui::Icon::None, ui::Button::Yes, false);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool mayClose = false;
    ui::runGuarded([&] { mayClose = confirmClose(); });
    if (mayClose) {
        remember();
        event->accept();
    } else {
        event->ignore();
    }
}

// Back in the window after another program may have written the file: the
// grid shows what is stored before the user acts on it.
void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && gridCommands_ &&
        !QApplication::activeModalWidget())
        ui::runGuarded([this] { gridCommands_->catchUp(); });
}

void MainWindow::tick() {
    clock_.tick(ui::currentPlatform().currentDateTime());
    statusBar_->setText(2, clock_.dateTimeText());
}

void MainWindow::startCalculator() { ui::currentPlatform().startProgram(ui::settings::calculator()); }

std::string MainWindow::pageLink(const QString& address) const {
    return text::gbk(address + QStringLiteral("/?qq=Zorvex") + versionEdit_->text());
}

void MainWindow::openPublisherPage() { ui::currentPlatform().openLink(pageLink(ui::settings::publisherUrl())); }

void MainWindow::openPartnerPage() { ui::currentPlatform().openLink(pageLink(ui::settings::partnerUrl())); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ui::runGuarded([this] { openPublisherPage(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

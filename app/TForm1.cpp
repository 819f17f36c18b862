/*
 * Builds the main window in code and connects it to the objects that do the work. The constructor
 * makes the widgets first, then menus, floating panels and finally the command objects, since
 * later stages take references to what earlier ones created. FormCreate then runs start-up with
 * the window as its user interface, and methods such as AskPassword, FillColumnList and
 * RecordsOpened answer for it. After that, clicks and menu entries are forwarded to the command
 * objects and panels, which work on the same database, datasets, status bar and clock_. Closing
 * the window goes through closeEvent and its question.
 */
#include "TForm1.h"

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
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>

#include "BackupCommands.h"
#include "BlankPlacedLabel.h"
#include "EditorPanel.h"
#include "Gbk.h"
#include "GridCommands.h"
#include "Handlers.h"
#include "Messages.h"
#include "PasswordPanel.h"
#include "Platform.h"
#include "RecordCardExport.h"
#include "RecordCommands.h"
#include "RecordGrid.h"
#include "Schema.h"
#include "SearchCommands.h"
#include "Settings.h"
#include "SqlPanel.h"
#include "StatusPanels.h"
#include "Widgets.h"
#include "WorkbookExport.h"
#include "text/PasswordDigest.h"

namespace {

// Goes into the hidden Ver field; the window title and the page links read it from there, not from
// this constant.
const QString kVersion = QStringLiteral("1.5.20091207");

// The button belongs to `parent` and sits at a fixed place in the parent's own coordinates,
// outside any layout. An empty hint leaves it without a tooltip.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place,
                        const QString& hint = {}) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    if (!hint.isEmpty()) button->setToolTip(hint);
    return button;
}

QAction* MakeAction(QMenu* menu, const char* name, const QString& caption) {
    auto* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

// QMenuBar::addMenu does not take ownership of an existing menu, so the parent given here is what
// deletes it.
QMenu* MakeMenu(QWidget* parent, const char* name, const QString& caption) {
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

}  // namespace

// A null `formats` is replaced by a default-constructed set, so formats_ can be dereferenced from
// here on. clock_ does so at once, which means formats_ has to be declared before clock_ in the
// class: declaration order, not the order of this list, decides which is built first.
TForm1::TForm1(std::unique_ptr<text::LocaleFormats> formats, QWidget* parent)
    : QMainWindow(parent),
      ASQLite3Query1(ASQLite3DB1, "ASQLite3Query1"),
      PassQuery(ASQLite3DB1, "PassQuery"),
      ASQLite3QuerySql(ASQLite3DB1, "ASQLite3QuerySql"),
      formats_(formats ? std::move(formats) : std::make_unique<text::LocaleFormats>()),
      clock_(*formats_),
      startup_(ASQLite3DB1, PassQuery, ASQLite3Query1) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(services::ApplicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    // The form's fonts are the Windows CJK faces; where they are missing the
    // desktop's CJK face stands in, so that blanks and glyphs keep their width.
    for (const auto& face : {QStringLiteral("宋体"), QStringLiteral("黑体")}) {
        QFont::insertSubstitutions(face, {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
                                          QStringLiteral("Noto Sans CJK SC")});
    }
    QFont font(QStringLiteral("宋体"));
    // In pixels, like the fixed geometries below. A point size would follow the screen's logical
    // DPI and could outgrow the boxes.
    font.setPixelSize(13);
    setFont(font);
    services::SetDialogParent(this);

    ASQLite3DB1.SetDefaultExt(std::string(db::schema::kDefaultExt));
    // Hands over a bare pointer; formats_ stays the owner.
    ASQLite3DB1.SetFormats(formats_.get());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Order matters from here on: BuildMenus attaches its popup to DBGrid1, BuildPanels passes on
    // Refreshdata, and WireCommands dereferences the strip's widgets, the panels and
    // defaultButton_. Moving one of these calls ahead of what it uses would dereference a pointer
    // that is not set yet.
    BuildBanner(client);
    BuildSearchStrip(client);
    DBGrid1 = new browse::RecordGrid(ASQLite3Query1, client);
    StatusBar1 = new services::StatusPanels(client);
    // Status panel 1 keeps this text; panel 0 takes the record count in RecordsOpened and panel 2
    // the time in Timer1Timer.
    StatusBar1->SetText(1, QStringLiteral("官方网站 ") + services::settings::PublisherHost());
    layout->addWidget(Image1);
    layout->addWidget(GroupBox3);
    // The grid alone has a stretch factor, so it takes the height left over by the banner, the
    // strip and the status bar.
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(StatusBar1);

    Ver = new QLineEdit(kVersion, client);
    Ver->setObjectName(QStringLiteral("Ver"));
    Ver->hide();
    // Stays hidden and outside the layout, but gridCommands_ and searchCommands_ are both given
    // it, so it must exist before WireCommands.
    DBGridPaiLie = MakeButton(client, "DBGridPaiLie", QStringLiteral("排列"), QRect(0, 0, 75, 25));
    DBGridPaiLie->hide();

    BuildMenus();
    BuildPanels(client);
    defaultButton_ = new services::DefaultButton(this);
    // A filter on the window sees the events delivered to it before the window handles them,
    // including key presses its children left unhandled.
    installEventFilter(defaultButton_);
    WireCommands();
    SetTabOrder();

    // Nominal size 736 x 580 with the frame (client area 728 x 534), centred;
    // the window opens maximised.
    resize(728, 534 + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Half the framed size is taken off the centre. On an available area of 1920 x 1040 at the
        // origin the centre is (959, 519), so the frame starts at (591, 229).
        move(screen->availableGeometry().center() - QPoint(736 / 2, 580 / 2));
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The first tick needs a running event loop, so the time panel gets its first text about 50 ms
    // after that loop starts.
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    // The end of the desktop session asks the same question as closing the window. If the session
    // manager permits no interaction, nothing is asked and the session goes on ending; a refusal
    // by the user cancels it.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (manager.allowsInteraction() && !FormCloseQuery()) manager.cancel();
    });
}

// The datasets are members and die right after this body, whereas child widgets would live on
// until the QObject base is destroyed. Deleting the grid here also takes it off its parent's list
// of children, so it is not deleted twice.
TForm1::~TForm1() {
    services::SetDialogParent(nullptr);
    // The grid's model observes the dataset: let it go before the datasets.
    delete DBGrid1;
}

void TForm1::BuildBanner(QWidget* client) {
    Image1 = new QLabel(client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/banner.jpg")));
    Image1->setScaledContents(true);
    Image1->setFixedHeight(68);
    Image1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter turns a left-button release on the banner into
    // Image1Click.
    Image1->installEventFilter(this);

    // A child of the banner, so its place is relative to the picture and it moves along with it.
    Label14 = new QLabel(QStringLiteral("客户信息管理系统"), Image1);
    Label14->setObjectName(QStringLiteral("Label14"));
    Label14->setGeometry(40, 22, 240, 29);
    QFont bannerFont(QStringLiteral("黑体"));
    bannerFont.setPixelSize(29);
    bannerFont.setBold(true);
    Label14->setFont(bannerFont);
    Label14->setAttribute(Qt::WA_TranslucentBackground);
    // Lets the mouse through to Image1; otherwise clicks on the title text would miss the banner's
    // event filter.
    Label14->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Lays out the strip by fixed pixel positions within its 43-pixel height; nothing here moves when
// the window is resized.
void TForm1::BuildSearchStrip(QWidget* client) {
    GroupBox3 = new QFrame(client);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setFrameStyle(QFrame::Box | QFrame::Sunken);
    GroupBox3->setFixedHeight(43);

    // One label for both boxes: its blanks put the second word between them.
    auto* label4 = new services::BlankPlacedLabel(
        QStringLiteral("查询选项") + QString(18, QLatin1Char(' ')) + QStringLiteral("请输入搜索关键词"), GroupBox3);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->move(8, 18);
    label4->Fit();
    Label4 = label4;

    ComboBoxDB = new QComboBox(GroupBox3);
    ComboBoxDB->setObjectName(QStringLiteral("ComboBoxDB"));
    ComboBoxDB->setEditable(true);
    // Text typed and confirmed with Enter is not added to the list, so the entries stay those the
    // program puts in.
    ComboBoxDB->setInsertPolicy(QComboBox::NoInsert);
    // Covers x from 64 to 177. The label's second caption has to fall between that edge and the
    // keyword box at 293, so the blanks in the label depend on these figures.
    ComboBoxDB->setGeometry(64, 14, 113, 21);
    // Sets only the edit text: the list itself is empty until FillColumnList is called during
    // start-up.
    ComboBoxDB->setEditText(QStringLiteral("姓名"));

    ComboBoxSearch = new QComboBox(GroupBox3);
    ComboBoxSearch->setObjectName(QStringLiteral("ComboBoxSearch"));
    ComboBoxSearch->setEditable(true);
    ComboBoxSearch->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxSearch->setGeometry(293, 14, 108, 21);

    ButtonSearch = MakeButton(GroupBox3, "ButtonSearch", QStringLiteral("查询"), QRect(405, 11, 46, 25));
    Refreshdata = MakeButton(GroupBox3, "Refreshdata", QStringLiteral("刷新"), QRect(450, 11, 46, 25));
    Firstrecord = MakeButton(GroupBox3, "Firstrecord", QStringLiteral("≮"), QRect(505, 11, 22, 25),
                             QStringLiteral("第一条"));
    Lastrecord = MakeButton(GroupBox3, "Lastrecord", QStringLiteral("≯"), QRect(529, 11, 22, 25),
                            QStringLiteral("最后一条"));
    ShangYiTiao = MakeButton(GroupBox3, "ShangYiTiao", QStringLiteral("<"), QRect(553, 11, 22, 25),
                             QStringLiteral("上一条"));
    XiaYiTiao = MakeButton(GroupBox3, "XiaYiTiao", QStringLiteral(">"), QRect(577, 11, 22, 25),
                           QStringLiteral("下一条"));
    Button_AddDb = MakeButton(GroupBox3, "Button_AddDb", QStringLiteral("+"), QRect(601, 11, 22, 25),
                              QStringLiteral("添加新记录"));
    Button_DeleteDb = MakeButton(GroupBox3, "Button_DeleteDb", QStringLiteral("-"), QRect(626, 11, 22, 25),
                                 QStringLiteral("删除记录"));
}

void TForm1::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    N1 = MakeMenu(this, "N1", QStringLiteral("菜  单"));
    N14 = MakeAction(N1, "N14", QStringLiteral("设置密码"));
    N16 = N1->addSeparator();
    N16->setObjectName(QStringLiteral("N16"));
    Excel1 = MakeAction(N1, "Excel1", QStringLiteral("导出为Excel文件"));
    N2 = MakeAction(N1, "N2", QStringLiteral("退  出"));
    N3 = MakeMenu(this, "N3", QStringLiteral("数 据 库"));
    SQL1 = MakeAction(N3, "SQL1", QStringLiteral("SQL编辑器"));
    N4 = MakeAction(N3, "N4", QStringLiteral("备份数据库"));
    DelAllDateInfo = MakeAction(N3, "DelAllDateInfo", QStringLiteral("清空数据库所有信息"));
    N5 = MakeMenu(this, "N5", QStringLiteral("辅助工具"));
    N9 = MakeAction(N5, "N9", QStringLiteral("计算器"));
    N6 = MakeMenu(this, "N6", QStringLiteral("关于我们"));
    N8 = MakeAction(N6, "N8", QStringLiteral("官方网站"));
    N15 = MakeAction(N6, "N15", QStringLiteral("Morvane"));
    for (QMenu* menu : {N1, N3, N5, N6}) bar->addMenu(menu);

    // Has no caption because it is not added to the menu bar; the grid receives it at the end of
    // this method.
    PopupMenu_DBGrid = MakeMenu(this, "PopupMenu_DBGrid", QString());
    N7 = MakeAction(PopupMenu_DBGrid, "N7", QStringLiteral("第一条"));
    N18 = MakeAction(PopupMenu_DBGrid, "N18", QStringLiteral("上一条"));
    N19 = MakeAction(PopupMenu_DBGrid, "N19", QStringLiteral("下一条"));
    N17 = MakeAction(PopupMenu_DBGrid, "N17", QStringLiteral("最后一条"));
    N20 = MakeAction(PopupMenu_DBGrid, "N20", QStringLiteral("添加记录"));
    N21 = MakeAction(PopupMenu_DBGrid, "N21", QStringLiteral("删除记录"));
    DBGrid1->SetPopupMenu(PopupMenu_DBGrid);
}

// The panels are children of the client area but not in its layout, so they float over the grid at
// fixed places and start hidden.
void TForm1::BuildPanels(QWidget* client) {
    // Created bottom to top: the editor lies over the password panel, which
    // lies over the SQL editor.
    SQLRun = new maintenance::SqlPanel(ASQLite3QuerySql, *Refreshdata, client);
    SQLRun->setGeometry(16, 336, 377, 89);
    SQLRun->hide();
    SetPassPanel = new maintenance::PasswordPanel(ASQLite3Query1, *Refreshdata, client);
    SetPassPanel->setGeometry(40, 168, 233, 145);
    SetPassPanel->hide();
    GroupBox = new editor::EditorPanel(ASQLite3Query1, client);
    GroupBox->setGeometry(328, 112, 361, 363);
    GroupBox->hide();
    // Each raise puts its panel above all its siblings, so the last one called ends on top.
    // Changing the order of these three lines changes which panel covers which.
    SQLRun->raise();
    SetPassPanel->raise();
    GroupBox->raise();
}

// Creates the command objects before any connection that uses them. The lambdas capture `this` and
// look the members up only when they fire.
void TForm1::WireCommands() {
    gridCommands_ = new browse::GridCommands(
        *DBGrid1, {Refreshdata, DBGridPaiLie, Firstrecord, Lastrecord, ShangYiTiao, XiaYiTiao}, *StatusBar1,
        *GroupBox->ID, this);
    searchCommands_ = new browse::SearchCommands(ASQLite3DB1, *DBGrid1,
                                                 {ComboBoxDB, ComboBoxSearch, ButtonSearch, DBGridPaiLie},
                                                 *StatusBar1, *defaultButton_, this);
    recordCommands_ = new editor::RecordCommands(*GroupBox, ASQLite3DB1, ASQLite3Query1, *Refreshdata, *Lastrecord,
                                                 *DBGrid1, *StatusBar1, clock_, this);
    backupCommands_ =
        new maintenance::BackupCommands(ASQLite3DB1, ASQLite3Query1, *Refreshdata, *StatusBar1, clock_, this);
    workbookExport_ = new exporting::WorkbookExport(ASQLite3Query1, this, this);
    recordCardExport_ = new exporting::RecordCardExport(*GroupBox, this);

    services::OnClick(Button_AddDb, this, [this] { GroupBox->Button_AddDbClick(); });
    // "-" in the strip deletes exactly as the editor's "删除" does.
    services::OnClick(Button_DeleteDb, this, [this] { GroupBox->Deleterecord->click(); });
    // Connected directly instead of through OnClick or OnTriggered, so the guard is written out
    // here.
    connect(DBGrid1, &browse::RecordGrid::DoubleClicked, this,
            [this] { services::RunGuarded([this] { GroupBox->DBGrid1DblClick(); }); });

    services::OnTriggered(N14, this, [this] { SetPassPanel->N14Click(); });
    services::OnTriggered(Excel1, this, [this] { workbookExport_->Excel1Click(); });
    services::OnTriggered(N2, this, [this] { N2Click(); });
    services::OnTriggered(SQL1, this, [this] { SQLRun->SQL1Click(); });
    services::OnTriggered(N4, this, [this] { backupCommands_->N4Click(); });
    services::OnTriggered(DelAllDateInfo, this, [this] { backupCommands_->DelAllDateInfoClick(); });
    services::OnTriggered(N9, this, [this] { N9Click(); });
    services::OnTriggered(N8, this, [this] { N8Click(); });
    services::OnTriggered(N15, this, [this] { N15Click(); });
    services::OnTriggered(GroupBox->N12, this, [this] { recordCardExport_->N12Click(); });

    // The grid's popup entries click the buttons they stand for.
    const std::pair<QAction*, QPushButton*> popup[] = {{N7, Firstrecord}, {N18, ShangYiTiao}, {N19, XiaYiTiao},
                                                       {N17, Lastrecord}, {N20, Button_AddDb}, {N21, Button_DeleteDb}};
    // QPushButton::click does nothing on a disabled button, so a popup entry is without effect
    // whenever its button is. N21 travels furthest: it clicks Button_DeleteDb, whose handler
    // clicks the editor's Deleterecord.
    for (const auto& [entry, button] : popup) {
        connect(entry, &QAction::triggered, button, &QPushButton::click);
    }
}

void TForm1::SetTabOrder() {
    QWidget* order[] = {DBGrid1,     ComboBoxDB, ComboBoxSearch, ButtonSearch, Refreshdata,    Firstrecord,
                        Lastrecord,  ShangYiTiao, XiaYiTiao,     Button_AddDb, Button_DeleteDb};
    // Each call places the second widget right after the first, so the pairs must run from front
    // to back. Eleven widgets make ten pairs, starting with DBGrid1 and ComboBoxDB.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    DBGrid1->setFocus();
}

// Kept apart from the constructor because start-up calls back into the window and needs its
// widgets and command objects complete. The title set here replaces the constructor's and ends in
// "V1.5.20091207". The caller decides what to do with the returned outcome.
TForm1::Outcome TForm1::FormCreate() {
    setWindowTitle(QStringLiteral("客户信息管理系统 V") + Ver->text());
    return startup_.Run(*this);
}

void TForm1::ShowMessage(const QString& text) { services::ShowMessage(text); }

void TForm1::ShowError(const std::exception& error) { services::ShowDefaultError(services::ErrorText(error)); }

// The limit is in bytes, not characters, so a password with Chinese characters reaches it sooner.
std::string TForm1::AskPassword() {
    return services::CurrentDialogs().AskPassword(QStringLiteral("请输入管理密码"), QStringLiteral("PassWord:"),
                                                  text::kPasswordMaxBytes);
}

void TForm1::FillColumnList(const std::vector<std::string>& columns) { searchCommands_->FillColumnList(columns); }

// Start-up has just opened "select * from info" on the grid's dataset: the
// rest of Refresh (column arrangement and the count) finishes the load;
// reloading every record a second time would only double the wait.
void TForm1::RecordsOpened() {
    gridCommands_->DBGridPaiLieClick();
    StatusBar1->SetText(0, browse::RecordCountText(ASQLite3Query1.RecordCount()));
    DBGrid1->InstallWheelHook();
}

bool TForm1::FormCloseQuery() {
    return services::AskYesNo(QStringLiteral("提示"), QStringLiteral("真的要退出本系统吗？"), services::Icon::None,
                              services::Button::Yes, false);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Starts as a refusal: the window closes only if FormCloseQuery actually returned true.
    bool mayClose = false;
    services::RunGuarded([&] { mayClose = FormCloseQuery(); });
    if (mayClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::Timer1Timer() {
    // Tick comes first, as the text is then read back from clock_. The record and backup commands
    // were given the same clock_.
    clock_.Tick(services::CurrentPlatform().Now());
    StatusBar1->SetText(2, clock_.DateTimeText());
}

// close() sends a close event, so this entry also asks before leaving.
void TForm1::N2Click() { close(); }

void TForm1::N9Click() { services::CurrentPlatform().StartProgram(services::settings::Calculator()); }

// Expects an address without a final slash, since one is added here. The version follows the fixed
// query text with nothing in between, so the link ends in "1.5.20091207". The result is converted
// to GBK because OpenLink takes bytes in code page 936.
std::string TForm1::PageLink(const QString& address) const {
    return text::Gbk(address + QStringLiteral("/?qq=Zorvex") + Ver->text());
}

void TForm1::N8Click() { services::CurrentPlatform().OpenLink(PageLink(services::settings::PublisherUrl())); }

void TForm1::Image1Click() { N8Click(); }

void TForm1::N15Click() { services::CurrentPlatform().OpenLink(PageLink(services::settings::PartnerUrl())); }

// The cast to QMouseEvent is valid only because the event type is tested before it. A handled
// release stops here; everything else goes on to the base class.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        services::RunGuarded([this] { Image1Click(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

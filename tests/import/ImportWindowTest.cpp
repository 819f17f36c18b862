// The import through the real window: 菜单 → 导入客户…, the preview of a
// Chinese CSV file with its mapping and flags, the choice for duplicates,
// the report, and the grid showing the new records last, on a database file
// and on a shared database of the private server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include <xlsxwriter.h>

#include "browse/RecordGrid.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "import/DuplicateIndex.h"
#include "import/XlsxReader.h"
#include "import/gui/ImportWindow.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/WindowFixture.h"
#include "text/Gbk.h"
#include "tools/ServerTables.h"
#include "ui/testing/ScriptedProgress.h"

namespace {

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

// Runs `action` once a top-level window of that name is shown (the modal
// windows of the import run their own event loops).
void whenShown(const QString& name, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(w);
                return;
            }
        }
    });
    timer->start();
}

void writeFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString cell(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

const QString kCsv = QStringLiteral(
    "编号;姓名;手机;E-mail;备注\r\n"
    "7;李四;13900139000;li@example.com;\"第一行\r\n第二行\"\r\n"
    "8;张三;13800138000;;老客户的手机\r\n"
    "9;王五;1390013900x;;\r\n"
    "10;赵六;13700137000;;表情😀\r\n");

enum class Engine { File, Server };

void PrintTo(Engine engine, std::ostream* os) { *os << (engine == Engine::File ? "File" : "Server"); }
std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::File ? "File" : "Server";
}

// The window on db.db, or on the same records moved onto a fresh database of
// the private server.
class ImportWindowOn : public ::testing::TestWithParam<Engine> {
protected:
    // `columns` of `info` in the order of 编号, through a connection of its own.
    std::vector<std::string> rows(const std::string& columns) const {
        return testserver::RowsOf(scratch_ ? scratch_->Uri() : w_->DbPath(),
                                  "select " + columns + " from info order by " +
                                      db::schema::QuoteIdentifier(db::schema::kNumber));
    }
    // Starts the window on the engine of the test.
    void start(WindowFixture& w) {
        w_ = &w;
        if (GetParam() == Engine::Server) {
            const std::string host = testserver::Host();
            CR_REQUIRE_TEST_SERVER(host);
            scratch_ = std::make_unique<testserver::ScratchDatabase>(host);
            db::Database server;
            server.SetFileName(scratch_->Uri());
            ASSERT_TRUE(tools::MoveToServer(w.DbPath(), server).unmovable.empty());
            w.databaseName = scratch_->Uri();
        }
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    }

    std::unique_ptr<testserver::ScratchDatabase> scratch_;
    WindowFixture* w_ = nullptr;
};

// Every row the grid holds, as rows() gives them: cells joined by "|", a null marked.
std::vector<std::string> gridRows(const db::Dataset& grid) {
    std::vector<std::string> out;
    for (int r = 0; r < grid.RecordCount(); ++r) {
        std::string row;
        for (int c = 0; c < grid.FieldCount(); ++c) row += (c ? "|" : "") + (grid.IsNullAt(r, c) ? std::string("<null>") : std::string(grid.RawAt(r, c)));
        out.push_back(row);
    }
    return out;
}

// Counts the grid's loads.
struct Loads : db::DatasetObserver {
    explicit Loads(db::Dataset& d) : dataset(d) { dataset.AddObserver(this); }
    ~Loads() override { dataset.RemoveObserver(this); }
    void DatasetOpened() override { ++opened; }
    void DatasetClosed() override {}
    void CurrentRowChanged() override {}
    db::Dataset& dataset;
    int opened = 0;
};

TEST_P(ImportWindowOn, PreviewMappingFlagsReportAndTheGridAfterwards) {
    auto existing = MakeCustomer("张三", 5);
    existing.mobile = "13800138000";
    WindowFixture w({existing});
    start(w);
    if (HasFatalFailure() || IsSkipped()) return;
    ui::ScriptedProgress progress;
    const std::string file = w.folder.File("客户.csv");
    writeFile(file, QStringEncoder("GB18030").encode(kCsv));
    w.dialogs.fileNames.push_back(QString::fromStdString(file));

    QString report;
    QString copied;
    bool previewSeen = false;
    whenShown(QStringLiteral("importDialog"), [&](QWidget* dialog) {
        previewSeen = true;
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("importCharset"))->currentText(), QStringLiteral("GB18030"));
        EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("importCharsetNote"))->isHidden());
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("importSeparator"))->currentData().toChar(), QLatin1Char(';'));
        // 编号 is not imported; the other headers found their columns.
        QStringList targets;
        for (int i = 0; i < 5; ++i)
            targets << dialog->findChild<QComboBox*>(QStringLiteral("importTarget%1").arg(i))->currentText();
        EXPECT_EQ(targets, QStringList({QStringLiteral("（不导入）"), QStringLiteral("姓名"), QStringLiteral("手机"),
                                        QStringLiteral("邮箱"), QStringLiteral("备注")}));
        auto* preview = dialog->findChild<QTableWidget*>(QStringLiteral("importPreview"));
        ASSERT_EQ(preview->rowCount(), 4);
        EXPECT_EQ(cell(preview, 0, 3), QStringLiteral("李四"));
        EXPECT_EQ(cell(preview, 0, 6), QStringLiteral("第一行\r\n第二行"));
        EXPECT_EQ(cell(preview, 0, 1), QStringLiteral("可导入"));
        EXPECT_EQ(cell(preview, 1, 1), QStringLiteral("重复: 手机与已有的记录相同"));
        EXPECT_EQ(cell(preview, 2, 1), QStringLiteral("手机: 只能是数字"));
        EXPECT_EQ(cell(preview, 3, 1), QStringLiteral("备注: 含有无法保存的字符 😀"));
        EXPECT_EQ(cell(preview, 3, 0), QStringLiteral("5"));
        whenShown(QStringLiteral("importReport"), [&](QWidget* reportWindow) {
            report = reportWindow->findChild<QPlainTextEdit*>(QStringLiteral("importReportText"))->toPlainText();
            reportWindow->findChild<QPushButton*>(QStringLiteral("importCopyReport"))->click();
            copied = QApplication::clipboard()->text();
            reportWindow->findChild<QPushButton*>(QStringLiteral("importCloseReport"))->click();
        });
        dialog->findChild<QPushButton*>(QStringLiteral("importStart"))->click();
    });
    auto* grid = w.Find<browse::RecordGrid>("DBGrid1");
    Loads loads(grid->dataset());
    w.Find<QAction>("importAction")->trigger();

    EXPECT_TRUE(previewSeen);
    EXPECT_EQ(report, QStringLiteral("新建: 1 条记录\n作为重复跳过: 1 行\n行号: 3\n拒绝: 2 行\n"
                                     "第 4 行: 手机: 只能是数字\n第 5 行: 备注: 含有无法保存的字符 😀\n"));
    EXPECT_EQ(copied, report);
    EXPECT_TRUE(w.dialogs.boxes.empty());
    // The new record is last in the grid, and the grid's cursor on it. On
    // the file it was added as written, without reading the table again; the
    // server's records are read back.
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(loads.opened, GetParam() == Engine::File ? 0 : 1);
    EXPECT_EQ(gridRows(grid->dataset()), rows("*"));
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("李四"));
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(rows(text::gbk(QStringLiteral("姓名, 手机, 备注"))).back(),
              text::gbk(QStringLiteral("李四|13900139000|第一行\r\n第二行")));
}

INSTANTIATE_TEST_SUITE_P(BothEngines, ImportWindowOn, ::testing::Values(Engine::File, Engine::Server), engineName);

TEST(ImportWindow, CancelledPreviewOrProgressChangesNothing) {
    WindowFixture w({MakeCustomer("张三", 5)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    const auto before = w.InfoRows();
    QString csv = QStringLiteral("姓名\n");
    for (int i = 0; i < 5000; ++i) csv += QStringLiteral("客户%1\n").arg(i);
    const std::string file = w.folder.File("many.csv");
    writeFile(file, csv.toUtf8());

    // Cancel in the preview.
    w.dialogs.fileNames.push_back(QString::fromStdString(file));
    whenShown(QStringLiteral("importDialog"), [](QWidget* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("importCancel"))->click();
    });
    w.Find<QAction>("importAction")->trigger();
    EXPECT_EQ(w.InfoRows(), before);

    // Cancel in the progress window, half-way.
    ui::ScriptedProgress progress;
    progress.cancelAfter = 5;
    w.dialogs.fileNames.push_back(QString::fromStdString(file));
    QString report;
    whenShown(QStringLiteral("importDialog"), [&report](QWidget* dialog) {
        whenShown(QStringLiteral("importReport"), [&report](QWidget* reportWindow) {
            report = reportWindow->findChild<QPlainTextEdit*>(QStringLiteral("importReportText"))->toPlainText();
            reportWindow->findChild<QPushButton*>(QStringLiteral("importCloseReport"))->click();
        });
        dialog->findChild<QPushButton*>(QStringLiteral("importStart"))->click();
    });
    w.Find<QAction>("importAction")->trigger();
    EXPECT_EQ(progress.cancelled, 1);
    EXPECT_TRUE(report.startsWith(QStringLiteral("导入已取消，数据库没有任何改变。\n新建: 0 条记录")));
    EXPECT_EQ(w.InfoRows(), before);
    EXPECT_EQ(w.Find<browse::RecordGrid>("DBGrid1")->model()->rowCount(), 1);
}

}  // namespace

namespace {

// When another program wrote to the file after the grid was read, the
// records just imported are not simply added: the grid reads the table and
// shows the other program's record too.
TEST(ImportWindow, TheGridReadsTheTableWhenAnotherProgramWroteMeanwhile) {
    WindowFixture w({MakeCustomer("张三", 5)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    {
        db::Database other;
        other.SetFileName(w.DbPath());
        other.Open();
        other.Execute("insert into info(" + db::schema::QuoteIdentifier(db::schema::kName) + ") values('other')");
    }
    const std::string file = w.folder.File("new.csv");
    writeFile(file, QStringLiteral("姓名\n李四\n").toUtf8());
    w.dialogs.fileNames.push_back(QString::fromStdString(file));
    ui::ScriptedProgress progress;
    whenShown(QStringLiteral("importDialog"), [](QWidget* dialog) {
        whenShown(QStringLiteral("importReport"), [](QWidget* reportWindow) {
            reportWindow->findChild<QPushButton*>(QStringLiteral("importCloseReport"))->click();
        });
        dialog->findChild<QPushButton*>(QStringLiteral("importStart"))->click();
    });
    auto* grid = w.Find<browse::RecordGrid>("DBGrid1");
    Loads loads(grid->dataset());
    w.Find<QAction>("importAction")->trigger();
    EXPECT_EQ(loads.opened, 1);
    ASSERT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(gridRows(grid->dataset()),
              testserver::RowsOf(w.DbPath(), "select * from info order by " + db::schema::QuoteIdentifier(db::schema::kNumber)));
}

// While the preview of a workbook is up, the uses of the chosen sheet's
// shared strings are counted for the import, which then need not count them
// after its start is pressed; choosing another sheet counts that one's.
TEST(ImportWindow, CountsTheChosenSheetsStringUsesWhileThePreviewIsShown) {
    testing_support::TestFolder folder;
    const std::string path = folder.File("two sheets.xlsx");
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* first = workbook_add_worksheet(workbook, "客户");
    lxw_worksheet* second = workbook_add_worksheet(workbook, "老客户");
    worksheet_write_string(first, 0, 0, "姓名", nullptr);
    worksheet_write_string(second, 0, 0, "姓名", nullptr);
    for (int r = 1; r <= 40000; ++r) {
        const std::string name = "客户" + std::to_string(r) + "，北京市朝阳区建国路" + std::to_string(r) + "号";
        worksheet_write_string(first, static_cast<lxw_row_t>(r), 0, name.c_str(), nullptr);
        if (r % 10 == 0) worksheet_write_string(second, static_cast<lxw_row_t>(r / 10), 0, name.c_str(), nullptr);
    }
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::atomic<bool> running{false};
    const auto sheetUses = [&](int sheet) { return importing::XlsxReader::countSharedStringUses(file, sheet, running); };
    ASSERT_TRUE(sheetUses(0)) << "a table large enough to be counted";
    ASSERT_NE(sheetUses(0), sheetUses(1));

    importing::DuplicateIndex index;
    importing::gui::ImportWindow preview(file, QString::fromStdString(path), index, importing::ImportOptions{}, nullptr);
    EXPECT_EQ(preview.takeStringUses(), sheetUses(0));
    auto* sheets = preview.findChild<QComboBox*>(QStringLiteral("importSheet"));
    ASSERT_NE(sheets, nullptr);
    sheets->setCurrentIndex(1);
    EXPECT_EQ(preview.takeStringUses(), sheetUses(1));
}

}  // namespace


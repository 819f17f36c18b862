// The record card, byte for byte, from a real editor panel: a loaded record
// (from the file and from the same records on the private server), a new one,
// remarks of several lines, Chinese names, replacing and failing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "tests/support/Controls.h"
#include "tests/support/Engines.h"
#include "export/RecordCardExport.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "text/Gbk.h"
#include "ui/Messages.h"
#include "ui/Platform.h"
#include "ui/Settings.h"
#include "ui/testing/RecordingPlatform.h"
#include "ui/testing/ScriptedDialogs.h"
#include "tests/support/Leftovers.h"

namespace {

using testing_support::Customer;
using testing_support::Engine;
using testing_support::MakeCustomer;

// Literals here are UTF-8, while a card holds code page 936 bytes, so expected text goes through
// this before it is compared with a file's raw content.
std::string Gbk(const char* utf8) { return text::gbk(QString::fromUtf8(utf8)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

std::string ReadFile(const std::string& path) {
    // Binary mode keeps CR and LF exactly as written, which the line-ending checks depend on. A
    // file that cannot be opened reads as an empty string, so a missing card shows up as a failed
    // comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The card's last line.
std::string Footer() {
    return std::string(12, '-') + "Tavrel" + std::string(5, '-') + ui::settings::publisherUrl().toStdString() +
           std::string(20, '-') + "\r\n";
}

// A card from its lines 2 to 13, in code page 936, every line ended by CR LF.
std::string Card(const std::vector<std::string>& labelled) {
    // The 59 dashes plus CR LF make the 61 bytes that other tests compare as a prefix. With twelve
    // labelled lines and the footer, a card whose remark is a single line has 14 lines.
    std::string card = std::string(59, '-') + "\r\n";
    for (const std::string& line : labelled) card += line + "\r\n";
    return card + Footer();
}

class RecordCardTest : public ::testing::Test {
protected:
    // The database file is created whichever engine runs, so db.db is in the folder in each test.
    // The steps build on each other: the records need the file, the connection needs their name,
    // and the query needs an open connection. The query stays open because panel.loadCurrentRow
    // reads from it.
    void SetUp() override {
        testing_support::CreateDatabase(folder.File("db.db"), "digest", {Loaded(engine)});
        records = std::make_unique<testing_support::EngineDatabase>(engine, folder.File("db.db"));
        if (records->Missing()) CR_REQUIRE_TEST_SERVER(records->Host());
        database.SetFileName(records->Name());
        database.Open();
        query.SetSQL(database.SelectAllStatement());
        query.Open();
    }

    // Static and driven only by the engine, so a test can call it again to get the expected
    // address instead of repeating the bytes. In code page 936, 0x81 starts a two-byte character
    // but 0x7F cannot finish one.
    static Customer Loaded(Engine engine) {
        Customer c = MakeCustomer("张三", 120);
        c.card = "110101198001010011";
        c.joinDate = "2009-12-07";
        c.editDate = "2009-12-08";
        c.tel = "010-1234";
        c.mobile = "13800000000";
        c.qq = "12345";
        c.email = "z@example.com";
        // Bytes that are not valid code page 936 go back to the card as
        // loaded. Only the file holds such bytes: the server refuses them.
        c.address = Gbk("北京") + (engine == Engine::File ? "\x81\x7F" : "");
        c.postcode = "100000";
        c.remark = Gbk("老客户");
        return c;
    }

    QString Path(const std::string& name) const { return QString::fromStdString(folder.File(name)); }
    // Queues the answer for the save dialog before the export asks for it. The card is built from
    // what the panel's controls hold, not from the query, so edits made after loading count.
    void ExportTo(const QString& chosen) {
        dialogs.fileNames.push_back(chosen);
        card.exportCard(panel.typedRecord(), panel.fieldText(db::schema::kNameColumn));
    }
    // Hidden names are listed too, so comparing the whole set also catches a temporary file that
    // an export failed to remove.
    std::set<std::string> FolderEntries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    Engine engine = Engine::File;
    // Members are destroyed in reverse order, so the query goes before the database it refers to,
    // and both go before the folder that holds the file. Keep the folder first.
    testing_support::TestFolder folder;
    std::unique_ptr<testing_support::EngineDatabase> records;
    ui::ScriptedDialogs dialogs;
    ui::RecordingPlatform platform;
    db::Database database;
    db::Dataset query{database, "ASQLite3Query1"};
    editor::EditorPanel panel{nullptr};
    exporting::RecordCardExport card{nullptr};
};

// A card of a record loaded from either engine: the file, and the same
// records on the server.
class EngineRecordCardTest : public RecordCardTest, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override {
        // Must be set before the base SetUp, which uses it both for the address bytes and to open
        // the records.
        engine = GetParam();
        RecordCardTest::SetUp();
    }
};

TEST_P(EngineRecordCardTest, LoadedRecordByteForByteThenOpened) {
    panel.loadCurrentRow(query);
    const QString chosen = Path("card.txt");

    ExportTo(chosen);

    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join(" / ").toStdString();
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(dialogs.saveRequests[0].proposedName, U("张三.txt"));
    EXPECT_EQ(dialogs.saveRequests[0].defaultSuffix, U("txt"));
    // The address is joined on as raw bytes. For the file engine this proves that the two invalid
    // bytes pass through the panel and the export unchanged.
    EXPECT_EQ(ReadFile(folder.File("card.txt")),
              Card({Gbk("编号:1"), Gbk("姓名:张三"), Gbk("性别:男"), Gbk("身份证:110101198001010011"),
                    Gbk("余额:120"), Gbk("录入时间:2009-12-07"), Gbk("编辑时间:2009-12-08"),
                    Gbk("地址:") + Loaded(engine).address, Gbk("电话:010-1234"), Gbk("手机:13800000000"),
                    Gbk("邮编:100000"), Gbk("备注:老客户")}));
    EXPECT_EQ(platform.files, (std::vector<QString>{chosen}));
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "card.txt"}));
}

// The card is written under a short hidden name first, so any name the
// folder takes works; leftovers of an export that was killed go, nothing else
// in the folder is touched, and a replaced card keeps its permissions.
TEST_F(RecordCardTest, LongNameWorksLeftoversGoAndAReplacedCardKeepsItsMode) {
    panel.loadCurrentRow(query);
    // Planted before the export and kept, so the folder can be compared with it afterwards.
    const auto planted = testing_support::PlantLeftovers(folder.Path());
    // 241 letters and the four of ".txt" make 245 bytes. Where names may have 255, only ten are
    // left, so a temporary name made by extending this one could easily be refused.
    const std::string name = std::string(241, 'c') + ".txt";
    ASSERT_EQ(name.size(), 245u);
    {
        // The unnamed stream is destroyed at the end of the statement, so the old card is flushed
        // and closed before its mode is set and the export replaces it.
        std::ofstream(folder.File(name)) << "old card";
    }
    // Set explicitly so the result does not depend on the umask, and different from the usual 0644
    // so that a newly created file would be noticed.
    ASSERT_EQ(::chmod(folder.File(name).c_str(), 0640), 0);

    ExportTo(Path(name));

    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.texts().join(" / ").toStdString();
    EXPECT_EQ(ReadFile(folder.File(name)).substr(0, 61), std::string(59, '-') + "\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(folder.File(name).c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits along with setuid, setgid
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(platform.files, (std::vector<QString>{Path(name)}));
    EXPECT_EQ(testing_support::Remaining(folder.Path(), planted), std::vector<std::string>{});
    EXPECT_EQ(testing_support::Disturbed(folder.Path(), planted), std::vector<std::string>{});
}

TEST_F(RecordCardTest, NewRecordShowsTheLabelsWithWhatTheControlsHold) {
    panel.clearForNewRecord();

    ExportTo(Path("new.txt"));

    EXPECT_TRUE(dialogs.boxes.empty());
    // With no name typed, only the suffix remains as the proposal. Using at(0) makes a missing
    // request throw and fail the test, where an index would read past the end.
    EXPECT_EQ(dialogs.saveRequests.at(0).proposedName, U(".txt"));
    EXPECT_EQ(ReadFile(folder.File("new.txt")),
              Card({Gbk("编号:"), Gbk("姓名:"), Gbk("性别:男"), Gbk("身份证:"), Gbk("余额:0"), Gbk("录入时间:"),
                    Gbk("编辑时间:"), Gbk("地址:"), Gbk("电话:"), Gbk("手机:"), Gbk("邮编:"), Gbk("备注:")}));
    EXPECT_EQ(platform.files.size(), 1u);
}

// However the remark's lines are ended (typed in the memo, or loaded with CR LF
// or LF), the card ends each with CR LF: 16 physical lines for three.
TEST_P(EngineRecordCardTest, RemarkOfThreeLinesGivesSixteenLines) {
    struct Case {
        const char* what;
        std::string stored;  // loaded from the database; empty: typed
    };
    // An empty stored value marks the typed case, so this table cannot express a loaded empty
    // remark. All cases share one panel and one query, and each writes a card under its own name.
    const Case cases[] = {
        {"typed", ""},
        {"loaded with CR LF", Gbk("第一行\r\n第二行\r\n第三行")},
        {"loaded with LF", Gbk("第一行\n第二行\n第三行")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored.empty()) {
            panel.loadCurrentRow(query);
            // Typed after loading, because loading the row fills the memo and would overwrite the
            // text.
            testing_support::EditorControls(&panel).Beizhu->setPlainText(U("第一行\n第二行\n第三行"));
        } else {
            // There is no where clause, which is fine with the single record of this fixture. The
            // text is placed between the quotes as it is, so a stored value must not contain an
            // apostrophe.
            records->Exec("update info set " + db::schema::QuoteIdentifier(db::schema::kRemark) + " = '" +
                          c.stored + "'");
            // Reopening runs the select again; the rows fetched earlier would not reflect the
            // update.
            query.Close();
            query.Open();
            panel.loadCurrentRow(query);
        }
        const std::string name = std::string(c.what) + ".txt";
        ExportTo(Path(name));

        const std::string content = ReadFile(folder.File(name));
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Splits only at CR LF and leaves start just behind the last pair. For "a\r\nb\r\n" it
        // moves 0, 3, 6 and ends at the size; text after the last pair would leave it short.
        for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(content.substr(start, end - start));
        EXPECT_EQ(start, content.size()) << "the last line ends with CR LF";
        // Fourteen lines plus two more for the remark. This is an ASSERT because the checks below
        // index up to lines[15].
        ASSERT_EQ(lines.size(), 16u);
        EXPECT_EQ(content.find('\n'), content.find("\r\n") + 1);
        // Sixteen CR LF pairs were found above, so exactly 16 LF and 16 CR means that none stands
        // alone.
        EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 16);
        EXPECT_EQ(std::count(content.begin(), content.end(), '\r'), 16);
        // Index 0 is the row of dashes, so the eleventh label, the postcode, is at 11 and the
        // remark starts at 12.
        EXPECT_EQ(lines[11], Gbk("邮编:100000"));
        EXPECT_EQ(lines[12], Gbk("备注:第一行"));
        EXPECT_EQ(lines[13], Gbk("第二行"));
        EXPECT_EQ(lines[14], Gbk("第三行"));
        EXPECT_EQ(lines[15] + "\r\n", Footer());
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(RecordCardTest, ChineseNameNamesTheFileWhileTheCardStaysCodePage936) {
    panel.clearForNewRecord();
    testing_support::EditorControls(&panel).U_Name->setText(U("李四"));
    testing_support::EditorControls(&panel).Beizhu->setPlainText(U("欧元€"));

    ExportTo(Path("李四.txt"));

    EXPECT_EQ(dialogs.saveRequests.at(0).proposedName, U("李四.txt"));
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "李四.txt"}));
    const std::string content = ReadFile(folder.File("李四.txt"));
    // The bytes are spelled out so that this check does not rest on the same conversion helper as
    // the others.
    EXPECT_NE(content.find("\r\n\xD0\xD5\xC3\xFB:\xC0\xEE\xCB\xC4\r\n"), std::string::npos);  // 姓名:李四
    // Code page 936 as Windows defines it has the euro sign as the single byte 0x80.
    EXPECT_NE(content.find(Gbk("备注:欧元") + "\x80\r\n"), std::string::npos);
    // These three bytes are the UTF-8 byte order mark, which a code page 936 file must not carry.
    EXPECT_EQ(content.find("\xEF\xBB\xBF"), std::string::npos);
    EXPECT_EQ(platform.files, (std::vector<QString>{Path("李四.txt")}));
}

TEST_F(RecordCardTest, ExistingFileIsReplacedWithoutAQuestion) {
    // Much longer than a card, so overwriting in place without truncating would leave a tail of x
    // behind the footer.
    const std::string old(5000, 'x');
    std::ofstream(folder.File("card.txt")) << old;
    panel.loadCurrentRow(query);

    ExportTo(Path("card.txt"));

    EXPECT_TRUE(dialogs.boxes.empty());
    const std::string content = ReadFile(folder.File("card.txt"));
    EXPECT_EQ(content.substr(0, 61), std::string(59, '-') + "\r\n");
    // Nothing of the longer old file is left behind the footer.
    ASSERT_GE(content.size(), Footer().size());
    EXPECT_EQ(content.substr(content.size() - Footer().size()), Footer());
    EXPECT_EQ(content.find("xxxx"), std::string::npos);
    EXPECT_EQ(platform.files.size(), 1u);
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "card.txt"}));
}

// A card that cannot be written whole is not written at all: the old file
// stays, nothing is opened, the panel is as it was.
TEST_F(RecordCardTest, FailureShowsTheMessageAndOpensNothing) {
    std::ofstream(folder.File("afile")) << "a regular file, not a folder";
    std::ofstream(folder.File("kept.txt")) << "old card";
    struct Case {
        const char* what;
        QString chosen;
        QString address;
    };
    // The first path cannot be created because its parent is a regular file. The second path is
    // writable, but the emoji in the address cannot be encoded, so the failure comes from the
    // content.
    const Case cases[] = {
        {"folder is a file", Path("afile/card.txt"), U("北京")},
        {"no code page 936 form", Path("kept.txt"), U("北京😀")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the previous case's box so that exactly one is expected each time. The platform
        // is not cleared, so its empty list covers the cases so far.
        dialogs.clear();
        panel.loadCurrentRow(query);
        testing_support::EditorControls(&panel).U_Address->setText(c.address);

        ExportTo(c.chosen);

        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, ui::applicationTitle());
        EXPECT_EQ(dialogs.boxes[0].text, U("文件导出失败！"));
        EXPECT_TRUE(platform.files.empty());
        EXPECT_EQ(testing_support::EditorControls(&panel).U_Address->text(), c.address);
    }
    // Checked after both cases: the failed export to this path must leave the old content, and the
    // folder listing shows that no partial file stayed behind.
    EXPECT_EQ(ReadFile(folder.File("kept.txt")), "old card");
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db", "afile", "kept.txt"}));
}

TEST_F(RecordCardTest, CancelledDialogWritesAndOpensNothing) {
    panel.loadCurrentRow(query);
    // Called directly instead of through ExportTo, because no file name may be queued: a save
    // dialog without a scripted answer counts as cancelled.
    card.exportCard(panel.typedRecord(), panel.fieldText(db::schema::kNameColumn));

    EXPECT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(platform.files.empty());
    EXPECT_EQ(FolderEntries(), (std::set<std::string>{"db.db"}));
}

// Runs the TEST_P tests once for each engine; the TEST_F tests stay on the fixture's default, the
// file.
INSTANTIATE_TEST_SUITE_P(BothEngines, EngineRecordCardTest, testing_support::BothEngines(),
                         testing_support::EngineName);

}  // namespace

#pragma once
// The editor panel and its record commands over a real database.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <QWidget>
#include <string>
#include <vector>

#include "browse/GridCommands.h"
#include "browse/RecordGrid.h"
#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "editor/RecordCommands.h"
#include "tests/support/Controls.h"
#include "tests/support/Engines.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "text/Gbk.h"
#include "text/LocaleFormats.h"
#include "ui/Clock.h"
#include "ui/Handlers.h"
#include "ui/Platform.h"
#include "ui/RecordsView.h"
#include "ui/StatusPanels.h"
#include "ui/testing/RecordingPlatform.h"
#include "ui/testing/ScriptedDialogs.h"

namespace editor_test {

// Code page 936 bytes of a UTF-8 literal.
inline std::string G(const char* utf8) { return text::gbk(QString::fromUtf8(utf8)); }
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

inline testing_support::Customer Customer(const char* name, long long balance, const char* sex, const char* tel,
                                          const char* qq, const char* remark) {
    testing_support::Customer c = testing_support::MakeCustomer(name, balance, sex);
    c.card = "11010119900101123x";
    c.joinDate = "2009-12-07";
    c.editDate = "2009-12-08";
    c.tel = G(tel);
    c.mobile = "13800138000";
    c.qq = G(qq);
    c.email = "a@example.com";
    c.address = G("北京");
    c.postcode = "100000";
    c.remark = G(remark);
    return c;
}

inline std::vector<testing_support::Customer> ThreeCustomers() {
    return {Customer("张三", 100, "男", "01061234567", "12345", "老客户"),
            Customer("李四", 200, "未知", "02161234567", "54321", "新客户"),
            Customer("王五", 300, "女", "07551234567", "", "")};
}

// The grid as the record commands see it: the program's own reload, counted,
// and made to fail on request the way a reload of an unreadable table fails.
class CountingView : public ui::RecordsView {
public:
    explicit CountingView(browse::GridCommands& grid, db::Dataset& query) : grid_(grid), query_(query) {}
    void reload() override {
        ++reloads;
        if (fail) {
            query_.Close();
            query_.SetSQL("select * from nosuch");
            query_.Open();
        }
        grid_.reload();
    }
    void moveToLast() override { grid_.moveToLast(); }
    void moveToRow(int row) override { grid_.moveToRow(row); }

    int reloads = 0;
    bool fail = false;

private:
    browse::GridCommands& grid_;
    db::Dataset& query_;
};

using testing_support::Engine;

// The editor panel and its record commands over a real database of three
// customers in a fresh folder (or the same records on the private server):
// the record grid with its own reload, the status bar, a fixed clock,
// scripted dialogs and platform, wired as the window wires them.
class EditorFixture : public ::testing::Test {
protected:
    explicit EditorFixture(std::vector<testing_support::Customer> customers = ThreeCustomers(),
                           Engine engine = Engine::File) {
        testing_support::CreateDatabase(folder.File("db.db"), "900150983cd24fb0d6963f7d28e17f72", customers);
        records = std::make_unique<testing_support::EngineDatabase>(engine, folder.File("db.db"));
        clock.tick(QDateTime(QDate(2024, 3, 5), QTime(8, 30, 0)));
        database.SetFileName(records->Shared() ? records->Name() : std::string("db.db"));
        database.SetFormats(&formats);
        database.Open();

        status = new ui::StatusPanels(&window);
        grid = new browse::RecordGrid(query, &window);
        grid->setGeometry(0, 0, 800, 200);
        gridCommands = new browse::GridCommands(*grid, *status, &window);
        gridCommands->reload();
        status->setText(1, QStringLiteral("before"));
        status->setText(3, QStringLiteral("您选中了第2条记录"));
        model = grid->model();

        view = std::make_unique<CountingView>(*gridCommands, query);
        panel = new editor::EditorPanel(&window);
        commands = std::make_unique<editor::RecordCommands>(*panel, database, *view, *status, clock);
        QObject::connect(grid, &browse::RecordGrid::doubleClicked, panel,
                         [this] { ui::runGuarded([this] { panel->loadCurrentRow(query); }); });
        QObject::connect(gridCommands, &browse::GridCommands::recordSelected, panel,
                         &editor::EditorPanel::selectRecord);
        QObject::connect(panel, &editor::EditorPanel::addRequested, panel,
                         [this] { ui::runGuarded([this] { commands->add(); }); });
        QObject::connect(panel, &editor::EditorPanel::saveRequested, panel,
                         [this] { ui::runGuarded([this] { commands->save(); }); });
        QObject::connect(panel, &editor::EditorPanel::deleteRequested, panel,
                         [this] { ui::runGuarded([this] { commands->remove(); }); });
        ctl = std::make_unique<testing_support::EditorControls>(panel);
        window.resize(800, 600);
        window.show();
        panel->move(0, 210);
    }

    void SetUp() override {
        if (records->Missing()) CR_REQUIRE_TEST_SERVER(records->Host());
    }

    // A left click on row `row` (1-based) of the grid: the record becomes the selected one.
    void ClickRow(int row) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(row - 1, 0)).center());
    }
    // The grid's double-click on row `row` (1-based): the record is loaded.
    void LoadRow(int row) {
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(row - 1, 0)).center());
    }

    // Every stored record, read through a connection of its own.
    std::vector<std::string> Rows() const { return records->Records(); }
    // A statement run as another program would run it.
    void ExecElsewhere(const std::string& sql) const { records->Exec(sql); }
    static std::string Number() { return db::schema::QuoteIdentifier(db::schema::kNumber); }
    static std::string Join(const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "|" : "") + cells[i];
        return out;
    }

    testing_support::TestFolder folder;
    std::unique_ptr<testing_support::EngineDatabase> records;
    ui::ScriptedDialogs dialogs;
    ui::RecordingPlatform platform;
    text::LocaleFormats formats{QStringLiteral("yyyy/M/d"), QStringLiteral("HH:mm:ss")};
    ui::Clock clock{formats};
    db::Database database;
    db::Dataset query{database, "ASQLite3Query1"};
    QWidget window;
    ui::StatusPanels* status = nullptr;
    browse::RecordGrid* grid = nullptr;
    QAbstractItemModel* model = nullptr;
    browse::GridCommands* gridCommands = nullptr;
    std::unique_ptr<CountingView> view;
    editor::EditorPanel* panel = nullptr;
    std::unique_ptr<editor::RecordCommands> commands;
    std::unique_ptr<testing_support::EditorControls> ctl;
};

// The same fixture on either engine (TEST_P, instantiated with BothEngines()).
class EngineEditorFixture : public EditorFixture, public ::testing::WithParamInterface<Engine> {
protected:
    explicit EngineEditorFixture(std::vector<testing_support::Customer> customers = ThreeCustomers())
        : EditorFixture(std::move(customers), GetParam()) {}
};

}  // namespace editor_test

#pragma once
// The editor panel and its record commands over a real database of three
// customers in a fresh folder: the grid's dataset, stand-ins for Refreshdata
// (reloads all records, can be made to fail) and Lastrecord, a table view for
// the grid, the status bar, a fixed clock, scripted dialogs and platform.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "editor/EditorPanel.h"
#include "editor/RecordCommands.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "text/Gbk.h"
#include "text/LocaleFormats.h"
#include "ui/Clock.h"
#include "ui/Handlers.h"
#include "ui/Platform.h"
#include "ui/StatusPanels.h"
#include "ui/testing/RecordingPlatform.h"
#include "ui/testing/ScriptedDialogs.h"

namespace editor_test {

// Code page 936 bytes of a UTF-8 literal.
inline std::string G(const char* utf8) { return text::Gbk(QString::fromUtf8(utf8)); }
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

class EditorFixture : public ::testing::Test {
protected:
    explicit EditorFixture(std::vector<testing_support::Customer> customers = ThreeCustomers()) {
        testing_support::CreateDatabase(folder.File("db.db"), "900150983cd24fb0d6963f7d28e17f72", customers);
        clock.Tick(QDateTime(QDate(2024, 3, 5), QTime(8, 30, 0)));
        database.SetFileName("db.db");
        database.Open();
        query.SetSQL(db::schema::kSelectAll);
        query.Open();

        status = new ui::StatusPanels(&window);
        status->SetText(1, QStringLiteral("before"));
        status->SetText(3, QStringLiteral("您选中了第2条记录"));
        refreshdata = new QPushButton(&window);
        lastrecord = new QPushButton(&window);
        // As in the window: the buttons' handlers run guarded.
        ui::OnClick(refreshdata, &window, [this] {
            ++refreshes;
            query.Close();
            query.SetSQL(failRefresh ? "select * from nosuch" : db::schema::kSelectAll);
            query.Open();
        });
        ui::OnClick(lastrecord, &window, [this] { query.Last(); });
        grid = new QTableView(&window);
        model = new QStandardItemModel(3, 14, grid);
        grid->setModel(model);

        panel = new editor::EditorPanel(query, &window);
        commands = new editor::RecordCommands(*panel, database, query, *refreshdata, *lastrecord, *grid, *status,
                                              clock, &window);
        window.resize(800, 600);
        window.show();
    }

    // The grid's double-click on row `row` (1-based).
    void LoadRow(int row) {
        query.First();
        query.MoveBy(row - 1);
        panel->DBGrid1DblClick();
    }

    std::vector<std::string> Rows() const {
        return testing_support::QueryRows(folder.File("db.db"), "select * from info order by 1");
    }
    static std::string Join(const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "|" : "") + cells[i];
        return out;
    }

    testing_support::TestFolder folder;
    ui::ScriptedDialogs dialogs;
    ui::RecordingPlatform platform;
    text::LocaleFormats formats{QStringLiteral("yyyy/M/d"), QStringLiteral("HH:mm:ss")};
    ui::Clock clock{formats};
    db::Database database;
    db::Dataset query{database, "ASQLite3Query1"};
    QWidget window;
    ui::StatusPanels* status = nullptr;
    QPushButton* refreshdata = nullptr;
    QPushButton* lastrecord = nullptr;
    QTableView* grid = nullptr;
    QStandardItemModel* model = nullptr;
    editor::EditorPanel* panel = nullptr;
    editor::RecordCommands* commands = nullptr;
    bool failRefresh = false;
    int refreshes = 0;
};

}  // namespace editor_test

#pragma once
// A real database of three customers in a fresh folder, the grid's dataset,
// a grid stand-in that reloads it and counts the reloads, and the scripted
// dialogs and platform.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "tests/support/Controls.h"
#include "tests/support/Engines.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "ui/Handlers.h"
#include "ui/Platform.h"
#include "ui/RecordsView.h"
#include "ui/testing/RecordingPlatform.h"
#include "ui/testing/ScriptedDialogs.h"

namespace maintenance_test {

// The stored digest of the start password "abc".
inline const std::string kStartDigest = "900150983cd24fb0d6963f7d28e17f72";

using testing_support::Engine;

// On the file, or (`engine` Server) on the same records moved to the
// private server.
class MaintenanceFixture : public ::testing::Test {
protected:
    explicit MaintenanceFixture(Engine engine = Engine::File) {
        testing_support::CreateDatabase(folder.File("db.db"), kStartDigest,
                                        {testing_support::MakeCustomer("张三", 100),
                                         testing_support::MakeCustomer("李四", 200, "女"),
                                         testing_support::MakeCustomer("王五", 300)});
        records = std::make_unique<testing_support::EngineDatabase>(engine, folder.File("db.db"));
        OpenDatabase(records->Shared() ? records->Name() : std::string("db.db"));
        grid.SetSQL(database.SelectAllStatement());
        grid.Open();
    }

    void SetUp() override {
        if (records->Missing()) CR_REQUIRE_TEST_SERVER(records->Host());
    }

    void OpenDatabase(const std::string& name) {
        database.Close();
        database.SetFileName(name);
        database.Open();
    }

    std::string DbPath() const { return database.ResolvedPath(); }
    // Read through a connection of its own, from whichever engine holds the records.
    std::vector<std::string> Rows(const std::string& sql) const {
        if (!records->Shared()) return testing_support::QueryRows(DbPath(), sql);
        return records->Rows(sql);
    }
    // Run as another program would, on whichever engine holds the records.
    void ExecElsewhere(const std::string& sql) const {
        if (!records->Shared()) return testing_support::ExecSql(DbPath(), sql);
        records->Exec(sql);
    }
    std::vector<std::string> Numbers(const std::string& path) const {
        return testing_support::QueryRows(path, "select " + std::string(db::schema::kNumber) + " from info order by 1");
    }

    testing_support::TestFolder folder;
    std::unique_ptr<testing_support::EngineDatabase> records;
    ui::ScriptedDialogs dialogs;
    ui::RecordingPlatform platform;
    db::Database database;
    db::Dataset grid{database, "ASQLite3Query1"};
    // Reloads every record into the grid's dataset, as the grid does.
    class CountingView : public ui::RecordsView {
    public:
        explicit CountingView(MaintenanceFixture& fixture) : fixture_(fixture) {}
        void reload() override {
            ++fixture_.refreshes;
            fixture_.grid.Close();
            fixture_.grid.SetSQL(fixture_.database.SelectAllStatement());
            fixture_.grid.Open();
        }
        void moveToLast() override { fixture_.grid.Last(); }
        void moveToRow(int row) override {
            fixture_.grid.First();
            fixture_.grid.MoveBy(row - 1);
        }

    private:
        MaintenanceFixture& fixture_;
    };
    CountingView view{*this};
    int refreshes = 0;
};

}  // namespace maintenance_test

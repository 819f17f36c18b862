#pragma once
// The real main window on a fresh database in a temporary working folder,
// with scripted dialogs, a recording platform and fixed date formats.
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "tests/support/Controls.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFolder.h"
#include "ui/Platform.h"
#include "ui/testing/RecordingPlatform.h"
#include "ui/testing/ScriptedDialogs.h"

namespace testing_support {

class WindowFixture {
public:
    // Writes db.db with the customers and the password's digest.
    explicit WindowFixture(const std::vector<Customer>& customers = {}, const std::string& password = "abc");

    // Builds the window and runs start-up, typing `password` at the prompt.
    MainWindow::Outcome Start(const std::string& password = "abc");

    // Lets the window go (and with it the database and its lock).
    void End() { form_.reset(); }

    MainWindow& Form() { return *form_; }
    template <class T>
    T* Find(const char* name) const {
        return form_->findChild<T*>(QLatin1String(name));
    }
    std::string DbPath() const { return folder.File("db.db"); }
    // Rows of `info` through a separate connection.
    std::vector<std::string> InfoRows(const std::string& columns = "*") const;

    // A shared database's URI to start on instead of db.db; before Start.
    std::string databaseName;

    TestFolder folder;
    // Where the window remembers things: beside the folder, not in it.
    QTemporaryDir config;
    ui::ScriptedDialogs dialogs;
    ui::RecordingPlatform platform;

private:
    std::unique_ptr<MainWindow> form_;
};

}  // namespace testing_support

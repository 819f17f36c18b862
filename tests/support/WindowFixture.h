#pragma once
// The real main window on a fresh database in a temporary working folder,
// with scripted dialogs, a recording platform and fixed date formats.
#include <memory>
#include <string>
#include <vector>

#include "Platform.h"
#include "ScriptedDialogs.h"
#include "TForm1.h"
#include "TestDatabase.h"
#include "TestFolder.h"

namespace testing_support {

class WindowFixture {
public:
    // Writes db.db with the customers and the password's digest.
    explicit WindowFixture(const std::vector<Customer>& customers = {}, const std::string& password = "abc");

    // Builds the window and runs start-up, typing `password` at the prompt.
    TForm1::Outcome Start(const std::string& password = "abc");

    TForm1& Form() { return *form_; }
    template <class T>
    T* Find(const char* name) const {
        return form_->findChild<T*>(QLatin1String(name));
    }
    std::string DbPath() const { return folder.File("db.db"); }
    // Rows of `info` through a separate connection.
    std::vector<std::string> InfoRows(const std::string& columns = "*") const;

    TestFolder folder;
    services::ScriptedDialogs dialogs;
    services::RecordingPlatform platform;

private:
    std::unique_ptr<TForm1> form_;
};

}  // namespace testing_support

/*
 * Prepares settings and a database in the constructor, then Start builds the window and runs its
 * start-up against them.
 */
#include "tests/support/WindowFixture.h"

#include <QSettings>

#include "text/PasswordDigest.h"

namespace testing_support {

WindowFixture::WindowFixture(const std::vector<Customer>& customers, const std::string& password) {
    // What the window remembers stays with this fixture.
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        // The path is process-wide and affects only QSettings objects created later, so it is set
        // before a window exists.
        QSettings::setPath(format, QSettings::UserScope, config.path());
    }
    CreateDatabase(DbPath(), text::passwordDigest(password), customers);
}

MainWindow::Outcome WindowFixture::Start(const std::string& password) {
    form_ = std::make_unique<MainWindow>(
        std::make_unique<text::LocaleFormats>(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")));
    form_->resize(900, 700);
    // Queued before start(), which asks for it.
    dialogs.passwords.push_back(password);
    if (!databaseName.empty()) form_->setDatabaseName(databaseName);
    const MainWindow::Outcome outcome = form_->start();
    // After Ended there is no session to show, but form_ still holds the window.
    if (outcome != MainWindow::Outcome::Ended) form_->show();
    return outcome;
}

std::vector<std::string> WindowFixture::InfoRows(const std::string& columns) const {
    return QueryRows(DbPath(), "select " + columns + " from info");
}

}  // namespace testing_support

#include <QApplication>

#include "app/MainWindow.h"
#include "desktop/Application.h"
#include "desktop/CommandLine.h"
#include "desktop/FolderArgument.h"
#include "desktop/HandedPassword.h"

#ifdef CR_TIMED_STARTUP
#include "app/TimedStartup.h"
#include "browse/RecordGrid.h"
#endif

int main(int argc, char** argv) {
    // --help and --version, and a missing display, are answered before any
    // window system is touched.
    QString database;
    QString folder;
    if (auto exitCode = desktop::readCommandLine(
            argc, argv, QStringLiteral("customer-records"),
            QStringLiteral("客户信息管理系统: 打开当前文件夹 (或所给文件夹) 中的客户数据库 db.db。\n"
                           "Customer records of a small business, kept in db.db in the working folder "
                           "or the folder given."),
            &database, &folder))
        return *exitCode;
    // A folder given works as the working folder does.
    if (!folder.isEmpty()) {
        if (auto exitCode = desktop::enterDatabaseFolder(QStringLiteral("customer-records"), folder)) return *exitCode;
    }

    // Right after the first run, the launcher hands on the password just set.
    std::optional<std::string> handedPassword = desktop::takeHandedPassword();

    QApplication app(argc, argv);
    desktop::setUpApplication(app, QStringLiteral("customer-records"));

#ifdef CR_TIMED_STARTUP
    app::TimedStartup timed;
#endif
    MainWindow form;
    if (handedPassword) form.logInOnceWith(std::move(*handedPassword));
    if (!database.isEmpty()) form.setDatabaseName(database.toStdString());
    if (form.start() == MainWindow::Outcome::Ended) return 0;
#ifdef CR_TIMED_STARTUP
    timed.endAfterFirstPaint(form.findChild<QAbstractItemView*>(QStringLiteral("DBGrid1")));
#endif
    form.showRemembered();
    return app.exec();
}

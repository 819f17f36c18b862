#include "app/startup/Startup.h"

#include <QFile>
#include <optional>

#include "db/BackgroundLoad.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/DatabaseError.h"
#include "db/ReplacedFile.h"
#include "db/Schema.h"
#include "db/SharedDatabase.h"
#include "text/PasswordDigest.h"

namespace app {

Startup::Startup(db::Database& database, db::Dataset& passQuery, db::Dataset& query)
    : database_(database), passQuery_(passQuery), query_(query) {}

Startup::~Startup() { db::ownfiles::Forget(); }

QString Startup::noDatabaseText() { return QStringLiteral("没有发现数据库,程序已经损坏."); }
QString Startup::damagedDigestText() { return QStringLiteral("密码字段被破坏了,程序拒绝访问数据库..."); }
QString Startup::wrongPasswordText() { return QStringLiteral("密码错误..."); }
QString Startup::alreadyOpenText() { return QStringLiteral("数据库已在另一个窗口中打开,本程序将退出。"); }

QString Startup::serverUnreachableText() {
    return QStringLiteral("无法连接共享数据库:服务器地址不对,或服务器没有运行。");
}
QString Startup::loginRefusedText() { return QStringLiteral("共享数据库服务器拒绝了登录:用户名或服务器密码不对。"); }
QString Startup::noTablesText() {
    return QStringLiteral("共享数据库中没有客户信息表,请先用 cr-prepare-db --database 准备。");
}

bool Startup::shared() const { return db::IsSharedDatabaseName(databaseName_); }

// A shared database: no file to look for and no one-program lock (several
// programs are the point); the server's own login comes first, then the
// management password as on the file.
Startup::Outcome Startup::openShared(StartupUi& ui) {
    try {
        database_.Close();
        database_.SetFileName(databaseName_);
        database_.SetPasswordSource([&ui] { return ui.askServerPassword(); });
        database_.Open();
        std::vector<std::string> info, passinfo;
        database_.GetFieldNames(db::schema::kInfo, info);
        database_.GetFieldNames(db::schema::kPassInfo, passinfo);
        if (info.empty() || passinfo.empty()) {
            ui.showMessage(noTablesText());
            return Outcome::Ended;
        }
        openAndReadDigest();
    } catch (const db::LoginRefused&) {
        ui.showMessage(loginRefusedText());
        return Outcome::Ended;
    } catch (const db::ConnectionLost&) {
        ui.showMessage(serverUnreachableText());
        return Outcome::Ended;
    } catch (const std::exception& error) {
        ui.showError(error);
        return Outcome::Ended;
    }
    if (storedDigest_.empty()) {
        ui.showMessage(damagedDigestText());
        return Outcome::Ended;
    }
    const std::string password = ui.askPassword();
    if (text::passwordDigest(password) != storedDigest_) {
        ui.showMessage(wrongPasswordText());
        return Outcome::Ended;
    }
    loadRecords(ui, nullptr, -1);
    return Outcome::Running;
}

Startup::Outcome Startup::run(StartupUi& ui) {
    if (shared()) return openShared(ui);
    // The database is looked for in the working directory, never created.
    if (!QFile::exists(QString::fromLatin1(db::schema::kDatabaseFile.data(),
                                           static_cast<qsizetype>(db::schema::kDatabaseFile.size())))) {
        ui.showMessage(noDatabaseText());
        return Outcome::RunningWithoutData;
    }

    // Two programs on one database would overwrite each other's saves: a
    // second one ends before it has even opened the file. Where no lock can
    // be had at all (a folder that may not be written), the program runs
    // without one.
    const auto lock = lock_.acquire(InstanceLock::pathFor(std::string(db::schema::kDatabaseFile)));
    if (lock == InstanceLock::Result::HeldElsewhere) {
        // The running program shows its window instead; the message only
        // when it cannot be reached.
        if (!ui.handOverToRunning()) ui.showMessage(alreadyOpenText());
        return Outcome::Ended;
    }
    if (lock == InstanceLock::Result::Held) ui.databaseHeld();
    // From here on no export or copy may write over the database, its
    // journals or the lock file, by whatever name it is chosen.
    const std::string lockName = InstanceLock::pathFor(std::string(db::schema::kDatabaseFile));
    db::ownfiles::ProtectDatabase(std::string(db::schema::kDatabaseFile), {lockName});
    const auto end = [this] {
        db::ownfiles::Forget();
        lock_.release();
        return Outcome::Ended;
    };

    try {
        openAndReadDigest();
    } catch (const std::exception& error) {
        ui.showError(error);
        return end();
    }

    if (storedDigest_.empty()) {
        ui.showMessage(damagedDigestText());
        return end();
    }

    // The records are read while the user types: on a connection and a
    // thread of their own, shown to no one before the password is right, and
    // dropped unseen when it is not.
    std::optional<db::BackgroundLoad> early;
    long long since = -1;
    try {
        since = database_.DataVersion();
        early.emplace(database_, database_.SelectAllStatement());
    } catch (const std::exception&) {
        early.reset();
    }

    const std::string password = ui.askPassword();
    if (text::passwordDigest(password) != storedDigest_) {
        early.reset();
        ui.showMessage(wrongPasswordText());
        return end();
    }

    loadRecords(ui, early ? &*early : nullptr, since);
    return Outcome::Running;
}

void Startup::openAndReadDigest() {
    if (!shared()) {
        database_.SetFileName(db::schema::kDatabaseFile);
        database_.Close();
        database_.Open();
    }
    passQuery_.Close();
    passQuery_.SetSQL(db::schema::kSelectPassword);
    passQuery_.Open();
    // Without a row the value is null, which cannot be read as text: the
    // conversion error ends start-up like any other failure here.
    storedDigest_ = passQuery_.FieldByName(db::schema::kPasswords).Value().AsString();
}

// The first load; whatever fails here is skipped without a word, and the
// window opens with what was done.
void Startup::loadRecords(StartupUi& ui, db::BackgroundLoad* early, long long since) {
    try {
        std::vector<std::string> columns;
        database_.GetFieldNames(db::schema::kInfo, columns);
        ui.fillColumnList(columns);
        query_.Close();
        query_.SetSQL(database_.SelectAllStatement());
        // What was read meanwhile is taken when the file is as it was then;
        // otherwise (changed, or the read failed) it is read now.
        if (!early || !early->Take(query_, since)) query_.Open();
        ui.recordsOpened();
    } catch (const std::exception&) {
    }
}

}  // namespace app

// customer-records-launcher: how the desktop menu starts the program. It
// changes into the user's data folder (made on first use); on the first run
// it asks whether the records stay on this computer or on a shared database,
// and makes db.db there with a new management password for the first; then
// it becomes the customer-records program installed beside it, on the
// remembered shared database when that was chosen. With --choose-database it
// asks that question again first, showing the choice in use.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/Application.h"
#include "desktop/CommandLine.h"
#include "desktop/DataFolder.h"
#include "desktop/FirstRunWindow.h"
#include "desktop/FolderArgument.h"
#include "desktop/HandedPassword.h"

namespace fs = std::filesystem;

namespace {

const QString kName = QStringLiteral("customer-records-launcher");

void Complain(const QString& text) {
    const QByteArray line = (kName + QStringLiteral(": ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("客户信息管理系统"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The program lives in the launcher's own folder.
fs::path ProgramBeside() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path() / "customer-records";
}

// The first-run window, keeping the new password for the program's first
// start: set twice in the window, it is not asked a third time.
class KeepingPassword : public desktop::FirstRunUi {
public:
    explicit KeepingPassword(desktop::FirstRunUi& window) : window_(window) {}
    std::optional<std::string> askNewPassword() override {
        password_ = window_.askNewPassword();
        return password_;
    }
    std::optional<desktop::DatabaseChoice> askDatabaseChoice(
        const std::optional<desktop::DatabaseChoice>& current) override {
        return window_.askDatabaseChoice(current);
    }
    void showError(const QString& text) override { window_.showError(text); }
    void showMessage(const QString& text) override { window_.showMessage(text); }
    const std::optional<std::string>& password() const { return password_; }

private:
    desktop::FirstRunUi& window_;
    std::optional<std::string> password_;
};

// Becomes the program with the arguments; returns only when it cannot.
int BecomeProgram(const fs::path& program, std::vector<std::string>& arguments) {
    std::vector<char*> programArgv;
    for (std::string& a : arguments) programArgv.push_back(a.data());
    programArgv.push_back(nullptr);
    ::execv(program.c_str(), programArgv.data());
    const std::string reason = std::strerror(errno);
    std::fprintf(stderr, "customer-records-launcher: cannot start %s: %s\n", program.c_str(), reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QString given;  // a folder from the menu entry's %f or the command line
    bool choose = false;  // --choose-database
    if (auto exitCode = desktop::readCommandLine(
            argc, argv, kName,
            QStringLiteral("客户信息管理系统的启动程序: 进入用户的数据文件夹 (首次使用时先设置管理密码并建立数据库), "
                           "然后启动 customer-records。\n"
                           "Starts customer-records in the user's data folder, preparing the database on first "
                           "use."),
            nullptr, &given, &choose))
        return *exitCode;

    const fs::path folder = desktop::DataFolder();
    const fs::path program = ProgramBeside();
    // The Qt options it was given go on to the program; QApplication takes
    // them out of argv.
    std::vector<std::string> arguments{"customer-records"};
    // The launcher's own option is not the program's.
    const std::string chooseOption = desktop::kChooseDatabaseOption;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument != "--" + chooseOption && argument != "-" + chooseOption) arguments.push_back(argument);
    }
    if (!given.isEmpty()) {
        // The program runs on the folder it is given, as from a terminal;
        // the user's data folder and its first run are not involved.
        {
            QApplication app(argc, argv);
            desktop::setUpApplication(app, kName);
            QString error;
            const auto chosen = desktop::databaseFolderOf(given, &error);
            if (!chosen) {
                Complain(error);
                return 2;
            }
            desktop::rememberRecentFolder(*chosen);
        }
        return BecomeProgram(program, arguments);
    }
    {
        QApplication app(argc, argv);
        desktop::setUpApplication(app, kName);

        try {
            desktop::makeDataFolder(folder);
        } catch (const std::exception& e) {
            Complain(desktop::cannotMakeFolderText(folder, QString::fromLocal8Bit(e.what())));
            return 1;
        }
        if (::chdir(folder.c_str()) != 0) {
            Complain(desktop::cannotMakeFolderText(folder, QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        desktop::WindowFirstRunUi window(QString::fromLocal8Bit(folder.string()));
        KeepingPassword ui(window);
        if (choose) {
            // Anything but a new choice leaves the old one and ends here.
            switch (desktop::changeDatabaseChoice(folder, ui)) {
                case desktop::Prepared::Ready: break;
                case desktop::Prepared::Cancelled: return 0;
                case desktop::Prepared::Elsewhere: return 0;
                case desktop::Prepared::Failed: return 1;
            }
        }
        const desktop::Start start = desktop::startInDataFolder(folder, ui);
        switch (start.prepared) {
            case desktop::Prepared::Ready: break;
            case desktop::Prepared::Cancelled: return 0;
            case desktop::Prepared::Elsewhere: return 0;
            case desktop::Prepared::Failed: return 1;
        }
        if (start.sharedAddress) {
            arguments.emplace_back("--database");
            arguments.push_back(*start.sharedAddress);
        }
        // The database was made with the password just set: the program
        // starts logged in (through an inherited pipe; without one it asks).
        if (ui.password()) desktop::handPasswordOn(*ui.password());
        if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
            Complain(QStringLiteral("找不到程序 %1。").arg(QString::fromLocal8Bit(program.string())));
            return 1;
        }
    }  // the window system connection is closed before the program takes over

    return BecomeProgram(program, arguments);
}

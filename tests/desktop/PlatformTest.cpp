// The desktop platform itself, not the recording one: what the desktop's
// opener really receives (a stand-in `xdg-open` and `gio` first on PATH write
// down their arguments) and the tick count of the real clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/EditorPanel.h"
#include "tests/support/TestFolder.h"
#include "text/Gbk.h"
#include "ui/Platform.h"
#include "ui/Settings.h"
#include "ui/testing/ScriptedDialogs.h"

namespace {

namespace fs = std::filesystem;

// Puts `xdg-open` and `gio` scripts first on PATH for as long as it lives;
// each appends its name and arguments, one to a line, to a log.
class FakeOpeners {
public:
    FakeOpeners() : bin_(folder_.Path() / "bin"), log_(folder_.Path() / "opened.log") {
        fs::create_directory(bin_);
        for (const char* name : {"xdg-open", "gio"}) {
            const fs::path script = bin_ / name;
            std::ofstream(script) << "#!/bin/sh\n{ echo " << name << "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo .; } >> '"
                                  << log_.string() << "'\n";
            fs::permissions(script, fs::perms::owner_all);
        }
        previousPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(QString::fromStdString(bin_.string())) + ':' + previousPath_);
    }
    ~FakeOpeners() { qputenv("PATH", previousPath_); }

    // The lines of the first complete call, waiting for the detached opener.
    QStringList awaitCall() const {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            QFile file(QString::fromStdString(log_.string()));
            if (file.open(QIODevice::ReadOnly)) {
                const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
                const qsizetype end = lines.indexOf(QStringLiteral("."));
                if (end > 0) return lines.mid(0, end);
            }
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        return {};
    }

    void clear() const { fs::remove(log_); }

private:
    testing_support::TestFolder folder_;
    fs::path bin_;
    fs::path log_;
    QByteArray previousPath_;
};

// The address handed to the opener, whichever of the two was started.
QString OpenedAddress(const QStringList& call) {
    if (call.size() >= 2 && call[0] == QLatin1String("xdg-open")) return call.back();
    if (call.size() >= 3 && call[0] == QLatin1String("gio") && call[1] == QLatin1String("open")) return call.back();
    return {};
}

TEST(DesktopPlatform, EditorLinksReachTheOpenerEncodedOnce) {
    const FakeOpeners openers;
    ui::ScriptedDialogs dialogs;
    QWidget window;
    auto* panel = new editor::EditorPanel(&window);
    auto* qq = panel->findChild<QLineEdit*>(QStringLiteral("U_QQ"));
    auto* email = panel->findChild<QLineEdit*>(QStringLiteral("U_Email"));
    auto* chat = panel->findChild<QPushButton*>(QStringLiteral("Button12"));
    auto* mail = panel->findChild<QPushButton*>(QStringLiteral("Button13"));
    ASSERT_TRUE(qq && email && chat && mail);

    const QString chatEnd = QStringLiteral("&Site=") + ui::settings::chatSite() + QStringLiteral("&Menu=yes");
    struct Case {
        QLineEdit* field;
        QPushButton* button;
        QString value;
        QString prefix;    // what comes before the value
        QString suffix;    // and after it
        QByteArray bytes;  // the value's bytes in the link, decoded once
    };
    const Case cases[] = {
        {qq, chat, QStringLiteral("12 345"), QStringLiteral("tencent://message/?uin="), chatEnd, "12 345"},
        {qq, chat, QStringLiteral("1%41&x"), QStringLiteral("tencent://message/?uin="), chatEnd, "1%41&x"},
        // The chat program reads code page 936: 张 is D5 C5.
        {qq, chat, QString::fromUtf8("张1"), QStringLiteral("tencent://message/?uin="), chatEnd, "\xD5\xC5" "1"},
        // A mail address goes as UTF-8.
        {email, mail, QString::fromUtf8("张三@例子.cn"), QStringLiteral("mailto:"), QString(),
         QString::fromUtf8("张三@例子.cn").toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        openers.clear();
        c.field->setText(c.value);
        c.button->click();
        const QString address = OpenedAddress(openers.awaitCall());
        ASSERT_TRUE(address.startsWith(c.prefix)) << address.toStdString();
        ASSERT_TRUE(address.endsWith(c.suffix)) << address.toStdString();
        const QString value = address.mid(c.prefix.size(), address.size() - c.prefix.size() - c.suffix.size());
        // Every byte of the value travels escaped at most once: one decode gives it back.
        EXPECT_EQ(QByteArray::fromPercentEncoding(value.toLatin1()), c.bytes) << address.toStdString();
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST(DesktopPlatform, LinksAndFilesOpenAsGiven) {
    const FakeOpeners openers;
    const testing_support::TestFolder folder;
    const QString card = QString::fromStdString(folder.File("")) + QString::fromUtf8("张三 卡片.txt");
    struct Case {
        std::string link;  // empty: open the card file instead
        QString address;
    };
    const Case cases[] = {
        {"http://example.com/?qq=Zorvex1.5.20091207", QStringLiteral("http://example.com/?qq=Zorvex1.5.20091207")},
        // A page address's own escape stays one; a byte above ASCII becomes one.
        {"http://example.com/a%20b?q=\xD5\xC5", QStringLiteral("http://example.com/a%20b?q=%D5%C5")},
        {"", QUrl::fromLocalFile(card).toString(QUrl::FullyEncoded)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        openers.clear();
        if (c.link.empty()) {
            ui::currentPlatform().openFile(card);
        } else {
            ui::currentPlatform().openLink(c.link);
        }
        const QString address = OpenedAddress(openers.awaitCall());
        EXPECT_EQ(address, c.address);
        if (c.link.empty()) {
            EXPECT_EQ(QUrl::fromEncoded(address.toLatin1()).toLocalFile(), card);
        }
    }
}

TEST(DesktopPlatform, TickCountFollowsTheRealClock) {
    ui::Platform& platform = ui::currentPlatform();
    QElapsedTimer measured;
    measured.start();
    const std::uint32_t start = platform.tickCount();
    QThread::msleep(250);
    const std::uint32_t end = platform.tickCount();
    const qint64 slept = measured.elapsed();
    const std::uint32_t elapsed = ui::ElapsedTicks(start, end);
    EXPECT_GE(elapsed, 250u);
    EXPECT_LE(elapsed, static_cast<std::uint32_t>(slept + 50));
}

}  // namespace

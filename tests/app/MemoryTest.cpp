// What the window remembers from one run to the next, and a damaged memory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "tests/support/WindowFixture.h"
#include "ui/Memory.h"

using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// Has to name the very file the program reads its settings from, because the damaged-file test
// plants its bytes here before the window starts.
QString ConfigFile(const WindowFixture& w) {
    return w.config.path() + QStringLiteral("/customer-records/customer-records.conf");
}

// Both runs use one fixture and so one settings folder. Closing the window stores the state, and
// the second start has to bring it back.
TEST(Memory, TheNextStartFindsTheWindowAsItWasLeft) {
    WindowFixture w({MakeCustomer("张三", 1)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().setGeometry(50, 60, 700, 500);
    // Read back instead of repeating the numbers, since a window system may adjust the geometry it
    // is asked for.
    const QRect left = w.Form().geometry();
    w.Find<QWidget>("GroupBox")->move(20, 30);
    w.Find<QWidget>("SQLRun")->move(100, 140);
    w.Find<QComboBox>("ComboBoxDB")->setEditText(QStringLiteral("电话"));
    ASSERT_TRUE(w.Form().close());
    w.End();

    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    // The geometry and the maximised state are compared after this call, which shows the window as
    // remembered.
    w.Form().showRemembered();
    EXPECT_FALSE(w.Form().isMaximized());
    EXPECT_EQ(w.Form().geometry(), left);
    EXPECT_EQ(w.Find<QWidget>("GroupBox")->pos(), QPoint(20, 30));
    EXPECT_EQ(w.Find<QWidget>("SQLRun")->pos(), QPoint(100, 140));
    EXPECT_EQ(w.Find<QComboBox>("ComboBoxDB")->currentText(), QStringLiteral("电话"));
}

TEST(Memory, AWindowLeftMaximisedOpensMaximised) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().showMaximized();
    ASSERT_TRUE(w.Form().close());
    w.End();
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().showRemembered();
    EXPECT_TRUE(w.Form().isMaximized());
}

TEST(Memory, ADamagedFileGivesTheDefaults) {
    // Three kinds of damage: bytes that are no settings file, readable entries with values of the
    // wrong form, and a value 9000 characters long. The first needs its length of 16 spelled out,
    // because it begins with a zero byte and would otherwise be taken as empty.
    const QByteArray damaged[] = {
        QByteArray("\x00\xff\xfe[[[=\n\x01garbage", 16),
        "[window]\ngeometry=not a geometry\n[panels]\nGroupBox=@Point(oops)\n[search]\ncolumn=@Variant(\\0\\0\\0\\x7f)\n",
        "[search]\ncolumn=" + QByteArray(9000, 'x') + "\n",
    };
    for (const QByteArray& bytes : damaged) {
        WindowFixture w({MakeCustomer("张三", 1)});
        // Opening a file for writing does not create its folder, and no window has run yet to do
        // so.
        QDir().mkpath(QFileInfo(ConfigFile(w)).path());
        QFile file(ConfigFile(w));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        w.Form().showRemembered();
        EXPECT_TRUE(w.Form().isMaximized());
        EXPECT_EQ(w.Find<QComboBox>("ComboBoxDB")->currentText(), QStringLiteral("姓名"));
        EXPECT_EQ(w.Find<QWidget>("GroupBox")->pos(), QPoint(328, 112));
        // Closing writes a sound file over it.
        w.Form().showNormal();
        // Gives the window a normal size to store, after it opened maximised by default.
        w.Form().setGeometry(40, 40, 640, 480);
        ASSERT_TRUE(w.Form().close());
        // Reads the stored settings directly: the column is valid again, whichever damage was
        // there before.
        EXPECT_EQ(ui::memory::searchColumn(), QStringLiteral("姓名"));
        EXPECT_FALSE(ui::memory::windowGeometry().isEmpty());
    }
}

TEST(Memory, TheNextExportProposesTheFolderOfTheLast) {
    WindowFixture w({MakeCustomer("张三", 1)});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    const QString folder = QString::fromStdString(w.folder.File("exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // One name for two exports: the first uses it up, and the second finds none and counts as
    // cancelled.
    w.dialogs.fileNames.push_back(folder + QStringLiteral("/first.xlsx"));
    w.Find<QAction>("Excel1")->trigger();
    ASSERT_EQ(w.dialogs.saveRequests.size(), 1u);
    EXPECT_FALSE(w.dialogs.saveRequests[0].proposedName.contains(QLatin1Char('/')));
    w.Find<QAction>("Excel1")->trigger();  // cancelled
    ASSERT_EQ(w.dialogs.saveRequests.size(), 2u);
    EXPECT_EQ(QFileInfo(w.dialogs.saveRequests[1].proposedName).absolutePath(), folder);
}

// The same rule checked on the functions themselves, without starting the window.
TEST(Memory, SaveDialogsOpenInTheFolderOfTheLastExport) {
    WindowFixture w;
    const QString name = QStringLiteral("客户资料.xlsx");
    EXPECT_EQ(ui::memory::proposedSavePath(name), name);
    const QString folder = QString::fromStdString(w.folder.File("exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Takes a file's path and keeps its folder; earlier.xlsx itself need not exist.
    ui::memory::rememberSaveFolder(folder + QStringLiteral("/earlier.xlsx"));
    EXPECT_EQ(ui::memory::proposedSavePath(name), folder + QLatin1Char('/') + name);
    // A folder that is gone is not proposed.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(ui::memory::proposedSavePath(name), name);
}

}  // namespace

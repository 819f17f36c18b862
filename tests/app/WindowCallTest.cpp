// A second start on the same database reaches the running program's window.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cstring>

#include <QLocalSocket>
#include <QTest>

#include "app/WindowCall.h"
#include "tests/support/WindowFixture.h"

using testing_support::WindowFixture;

namespace {

// What a second start sends, without blocking this program's event loop.
QByteArray Ask(const QString& socketName, const QByteArray& request) {
    QLocalSocket socket;
    socket.connectToServer(socketName);
    // qWaitFor keeps handling events while it waits, so the window in this same thread can accept
    // the connection and answer.
    if (!QTest::qWaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }, 3000)) return "no connection";
    socket.write(request);
    QByteArray reply;
    // The reply may come in pieces, so they are joined until a newline ends it or the other side
    // hangs up. A refused request therefore gives an empty reply, not an error.
    QTest::qWaitFor([&] {
        reply += socket.readAll();
        return reply.endsWith('\n') || socket.state() == QLocalSocket::UnconnectedState;
    }, 3000);
    return reply;
}

TEST(WindowCall, TheRunningWindowComesBackToTheFrontWhenAsked) {
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    const QString name = app::WindowCall::socketName(QString::fromStdString(w.DbPath()));
    // The relative name must lead to the same socket as the fixture's path, or a second start that
    // spells the file differently would miss the running one.
    EXPECT_EQ(name, app::WindowCall::socketName(QStringLiteral("db.db"))) << "the same file, the same socket";

    w.Form().showMinimized();
    // Minimising may take effect later, and without this wait the final check could pass with
    // nothing restored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Form().isMinimized(); }));
    EXPECT_EQ(Ask(name, "show\n"), QByteArray("shown\n"));
    EXPECT_FALSE(w.Form().isMinimized());
    // Anything else is no request.
    EXPECT_EQ(Ask(name, "format c:\n"), QByteArray());
}

TEST(WindowCall, NobodyListeningMeansNoAnswer) {
    WindowFixture w;
    // Start is not called here, so no window listens on this database.
    EXPECT_FALSE(app::WindowCall::askToShow(QString::fromStdString(w.DbPath()), 200));
}

TEST(WindowCall, ASocketLeftBehindIsReplaced) {
    WindowFixture w;
    const QString file = QString::fromStdString(w.DbPath());
    // A program killed while it listened leaves its socket file behind.
    const QByteArray path = QFile::encodeName(app::WindowCall::socketName(file));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the closing zero byte, which the zeroed address already holds.
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // bind creates the socket file, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));

    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    EXPECT_EQ(Ask(app::WindowCall::socketName(file), "show\n"), QByteArray("shown\n"));
}

}  // namespace

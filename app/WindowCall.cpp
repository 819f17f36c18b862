/*
 * Carries a short exchange over a local socket between two starts on one database. The running
 * program calls listen, and answer then serves each caller; the second start calls askToShow,
 * which sends the request and waits for the reply. Both sides derive the name through socketName,
 * so they meet only if it resolves the file identically.
 */
#include "app/WindowCall.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

namespace app {

namespace {

const QByteArray kRequest = "show\n";
const QByteArray kAnswer = "shown\n";

}  // namespace

QString WindowCall::socketName(const QString& databaseFile) {
    // The canonical path makes a symbolic link and its target give one name. The digest is cut to
    // 24 hex digits, which keeps the socket path short.
    const QFileInfo file(databaseFile);
    const QString path = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("customer-records-") + QString::fromLatin1(digest));
}

bool WindowCall::askToShow(const QString& databaseFile, int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(socketName(databaseFile));
    if (!socket.waitForConnected(waitMs)) return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(waitMs)) return false;
    QByteArray reply;
    // The answer may arrive in pieces, so reading goes on until six bytes are there. `waitMs`
    // applies to each wait separately.
    while (reply.size() < kAnswer.size()) {
        if (!socket.waitForReadyRead(waitMs)) return false;
        reply += socket.readAll();
    }
    return reply.startsWith(kAnswer);
}

WindowCall::WindowCall(QWidget* window, QObject* parent)
    : QObject(parent), window_(window), server_(new QLocalServer(this)) {
    // Only this user's programs may ask.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &WindowCall::answer);
}

bool WindowCall::listen(const QString& databaseFile) {
    const QString name = socketName(databaseFile);
    if (server_->listen(name)) return true;
    // This program holds the database's lock, so a socket of that name can
    // only be left over from a program that ended without removing it.
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

void WindowCall::answer() {
    // One signal can stand for several waiting callers, hence the loop.
    while (QLocalSocket* caller = server_->nextPendingConnection()) {
        connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
        // With fewer than five bytes received the handler just returns, and the next readyRead
        // tries again.
        connect(caller, &QLocalSocket::readyRead, this, [this, caller] {
            // Anything but the one request ends the conversation.
            if (caller->bytesAvailable() < kRequest.size()) return;
            if (caller->read(kRequest.size()) == kRequest) {
                showWindow();
                caller->write(kAnswer);
                caller->flush();
            }
            caller->disconnectFromServer();
        });
    }
}

void WindowCall::showWindow() {
    // A modal dialog blocks the main window, so the dialog is the one to bring forward.
    QWidget* target = QApplication::activeModalWidget();
    if (!target) target = window_;
    // Clears only the minimised bit, so a maximised window comes back maximised.
    if (target->isMinimized()) target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
    if (!target->isVisible()) return;
    target->raise();
    target->activateWindow();
}

}  // namespace app

#pragma once
// Keeps the grid current on a shared database: the server announces every
// change other clients commit, the announcements arrive on the connection's
// socket (watched in the event loop, no thread), and the grid reads the
// changed rows again. A broken connection is shown, made again with growing
// pauses, and followed by a full read (announcements made meanwhile are lost).
#include <QObject>
#include <QString>
#include <memory>

#include "db/RowChanges.h"

class QSocketNotifier;
class QTimer;

namespace db {
class Database;
}
namespace ui {
class StatusPanels;
}

namespace browse {

class GridCommands;

class LiveGrid : public QObject {
    Q_OBJECT
public:
    LiveGrid(db::Database& database, GridCommands& grid, ui::StatusPanels& status, QObject* parent);
    ~LiveGrid() override;

    // After the first load: listens for announcements. Nothing on a file.
    void start();
    // Whether the server announces changes to this program.
    bool listening() const { return listening_; }

    // Pauses between two attempts to connect again, in milliseconds.
    static constexpr int kFirstRetryMs = 250;
    static constexpr int kLongestRetryMs = 2000;
    // How often a reconnection on its way is looked at.
    static constexpr int kConnectingCheckMs = 50;

signals:
    // Other clients changed these records (incomplete: rows not named, as
    // after a reconnection); emitted after the grid shows them.
    void changedElsewhere(const db::RowChanges& changes);

private:
    void takeAnnouncements();
    void schedule(int delayMs);
    void watchSocket();
    void connectionLost();
    void tryReconnect();
    void follow(const db::RowChanges& changes);
    bool busy() const;

    db::Database& database_;
    GridCommands& grid_;
    ui::StatusPanels& status_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer* later_;
    QTimer* retry_;
    int retryMs_ = kFirstRetryMs;
    long long connections_ = 0;
    bool listening_ = false;
    bool lost_ = false;
    db::RowChanges pending_;
    bool anyPending_ = false;
};

}  // namespace browse

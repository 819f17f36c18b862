#include "browse/LiveGrid.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "browse/BrowseTexts.h"
#include "browse/GridCommands.h"
#include "db/Database.h"
#include "ui/StatusPanels.h"

namespace browse {

namespace {

// Rows not named: only a full read shows the table as it is.
db::RowChanges Unnamed() {
    db::RowChanges changes;
    changes.complete = false;
    return changes;
}

}  // namespace

LiveGrid::LiveGrid(db::Database& database, GridCommands& grid, ui::StatusPanels& status, QObject* parent)
    : QObject(parent), database_(database), grid_(grid), status_(status), later_(new QTimer(this)),
      retry_(new QTimer(this)) {
    later_->setSingleShot(true);
    retry_->setSingleShot(true);
    connect(later_, &QTimer::timeout, this, &LiveGrid::takeAnnouncements);
    connect(retry_, &QTimer::timeout, this, &LiveGrid::tryReconnect);
}

LiveGrid::~LiveGrid() {
    if (listening_) database_.SetAnnouncementsWaiting({});
}

void LiveGrid::start() {
    if (!database_.IsShared() || listening_) return;
    try {
        database_.ListenForChanges();
    } catch (const std::exception&) {
        // Not listening: changes of others show on 刷新 and after commands.
        return;
    }
    listening_ = true;
    // Called from inside the connection's own work: only a look is arranged.
    database_.SetAnnouncementsWaiting([this] { schedule(0); });
    connections_ = database_.ConnectionCount();
    watchSocket();
}

bool LiveGrid::busy() const { return database_.InTransaction() || database_.StatementRunning(); }

void LiveGrid::schedule(int delayMs) {
    if (!later_->isActive() || delayMs == 0) later_->start(delayMs);
}

void LiveGrid::watchSocket() {
    notifier_.reset();
    const int socket = database_.AnnouncementSocket();
    if (socket < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &LiveGrid::takeAnnouncements);
}

void LiveGrid::takeAnnouncements() {
    if (!listening_) return;
    // A command in the middle of its work shows what it leaves; what came
    // meanwhile is looked at when it is done.
    if (busy()) {
        // Not read yet: the socket would call again and again meanwhile.
        if (notifier_) notifier_->setEnabled(false);
        schedule(25);
        return;
    }
    if (notifier_) notifier_->setEnabled(true);
    bool any = false;
    const db::RowChanges changes = database_.TakeAnnouncedChanges(any);
    if (any) {
        anyPending_ = true;
        pending_.complete = pending_.complete && changes.complete;
        if (pending_.complete)
            pending_.rows.insert(pending_.rows.end(), changes.rows.begin(), changes.rows.end());
        else
            pending_.rows.clear();
    }
    if (database_.ConnectionBroken()) {
        connectionLost();
        return;
    }
    if (database_.ConnectionCount() != connections_) {
        // A new connection (made by a command, or by tryReconnect): what was
        // announced in between never came.
        connections_ = database_.ConnectionCount();
        watchSocket();
        if (lost_) {
            lost_ = false;
            retry_->stop();
            status_.setText(1, texts::kReconnected);
        }
        anyPending_ = true;
        pending_ = Unnamed();
    }
    if (!anyPending_) return;
    const db::RowChanges taken = pending_;
    pending_ = {};
    anyPending_ = false;
    follow(taken);
}

void LiveGrid::follow(const db::RowChanges& changes) {
    try {
        grid_.followChanges(changes);
    } catch (const std::exception&) {
        // The grid shows no rows now; a broken connection is seen below and
        // read again once it is back.
        if (database_.ConnectionBroken()) connectionLost();
        return;
    }
    emit changedElsewhere(changes);
}

void LiveGrid::connectionLost() {
    notifier_.reset();
    if (!lost_) {
        lost_ = true;
        retryMs_ = kFirstRetryMs;
        status_.setText(1, texts::kConnectionLost);
    }
    if (!retry_->isActive()) retry_->start(retryMs_);
}

void LiveGrid::tryReconnect() {
    if (!lost_) return;
    if (busy()) {
        retry_->start(retryMs_);
        return;
    }
    try {
        database_.Reconnect();
    } catch (const std::exception&) {
        retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
        retry_->start(retryMs_);
        return;
    }
    if (database_.ConnectionBroken()) {
        // On its way: the server has not answered yet, and the window does
        // not wait for it.
        retry_->start(kConnectingCheckMs);
        return;
    }
    // Seen as a new connection: shown, watched, and everything read again.
    takeAnnouncements();
}

}  // namespace browse

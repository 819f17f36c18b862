// Changes of `info` announced by the server: a trigger sends a notification
// for every committed insert, update and delete, naming the record and what
// happened to it ("I 12", "U 12", "D 12"), or one "reload" for a statement
// that changed many rows at once (or emptied the table). Every program
// listens on its own connection.
#include <charconv>
#include <string>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Schema.h"
#include "db/Connection.h"

namespace db {

namespace {

constexpr const char* kChannel = "info_changes";
// Statements changing more rows than this announce one "reload": a grid
// then reads every record again anyway.
constexpr int kMostRowsAnnounced = 1000;
constexpr const char* kTriggers[] = {"info_announce_insert", "info_announce_update", "info_announce_delete",
                                     "info_announce_truncate"};

// One function for the four triggers: each statement's changed rows come as
// transition tables (`came`, `gone`).
std::string AnnounceFunction() {
    const std::string number = schema::QuoteIdentifier(schema::kNumber);
    const std::string most = std::to_string(kMostRowsAnnounced);
    const std::string channel = std::string("'") + kChannel + "'";
    return "create or replace function info_announce() returns trigger language plpgsql as $announce$\n"
           "declare\n  changed bigint;\n  k bigint;\n"
           "begin\n"
           "  if tg_op = 'TRUNCATE' then\n"
           "    perform pg_notify(" + channel + ", 'reload');\n    return null;\n  end if;\n"
           "  if tg_op = 'DELETE' then select count(*) into changed from gone;\n"
           "  else select count(*) into changed from came; end if;\n"
           "  if changed > " + most + " then\n"
           "    perform pg_notify(" + channel + ", 'reload');\n"
           "  elsif tg_op = 'INSERT' then\n"
           "    for k in select " + number + " from came loop perform pg_notify(" + channel + ", 'I ' || k); end loop;\n"
           "  elsif tg_op = 'DELETE' then\n"
           "    for k in select " + number + " from gone loop perform pg_notify(" + channel + ", 'D ' || k); end loop;\n"
           "  else\n"
           "    for k in select " + number + " from gone except select " + number + " from came loop\n"
           "      perform pg_notify(" + channel + ", 'D ' || k);\n    end loop;\n"
           "    for k in select " + number + " from came loop perform pg_notify(" + channel + ", 'U ' || k); end loop;\n"
           "  end if;\n"
           "  return null;\n"
           "end\n$announce$";
}

std::vector<std::string> AnnounceStatements() {
    std::vector<std::string> statements{AnnounceFunction()};
    for (const char* trigger : kTriggers) statements.push_back(std::string("drop trigger if exists ") + trigger + " on info");
    statements.push_back(std::string("create trigger ") + kTriggers[0] +
                         " after insert on info referencing new table as came"
                         " for each statement execute function info_announce()");
    statements.push_back(std::string("create trigger ") + kTriggers[1] +
                         " after update on info referencing old table as gone new table as came"
                         " for each statement execute function info_announce()");
    statements.push_back(std::string("create trigger ") + kTriggers[2] +
                         " after delete on info referencing old table as gone"
                         " for each statement execute function info_announce()");
    statements.push_back(std::string("create trigger ") + kTriggers[3] +
                         " after truncate on info for each statement execute function info_announce()");
    return statements;
}

class Count final : public RowSink {
public:
    void BeginResult(const std::vector<ColumnInfo>&) override {}
    void AppendCell(const char* data, std::size_t size) override {
        if (data) std::from_chars(data, data + size, value);
    }
    void EndRow() override {}
    long long value = 0;
};

}  // namespace

bool Database::ListenForChanges() {
    // Only a server announces what other programs change.
    if (!IsShared()) return false;
    Connection& server = Engine();
    const auto announcing = [&server] {
        Count count;
        server.Query("select count(*) from pg_trigger where tgrelid = to_regclass('info') and tgname in "
                     "('info_announce_insert', 'info_announce_update', 'info_announce_delete', "
                     "'info_announce_truncate')",
                     {}, count);
        return count.value == 4;
    };
    bool announced = announcing();
    if (!announced) {
        // A database prepared before the trigger existed gets it here, when
        // this login owns the table; otherwise changes show on 刷新 only.
        try {
            server.StartTransaction();
            for (const std::string& sql : AnnounceStatements()) server.Execute(sql, {});
            server.Commit();
            announced = true;
        } catch (const DatabaseError&) {
            try {
                server.RollBack();
            } catch (const DatabaseError&) {
            }
        }
    }
    server.Listen(kChannel);
    return announced;
}

void Database::AnnounceChanges() {
    if (!IsShared()) return;
    Connection& server = Engine();
    for (const std::string& sql : AnnounceStatements()) server.Execute(sql, {});
}

int Database::AnnouncementSocket() const { return connection_ ? connection_->NotificationSocket() : -1; }

RowChanges Database::TakeAnnouncedChanges(bool& any) {
    RowChanges changes;
    any = false;
    if (!connection_) return changes;
    for (const Notification& n : connection_->TakeNotifications()) {
        if (n.own || n.channel != kChannel) continue;
        any = true;
        if (!changes.complete) continue;
        const std::string& text = n.payload;
        long long key = 0;
        const bool named = text.size() > 2 && text[1] == ' ' &&
                           std::from_chars(text.data() + 2, text.data() + text.size(), key).ptr ==
                               text.data() + text.size();
        if (!named || (text[0] != 'I' && text[0] != 'U' && text[0] != 'D')) {
            changes.complete = false;  // "reload", or what this program does not know
            changes.rows.clear();
            continue;
        }
        const RowChangeKind kind = text[0] == 'I'   ? RowChangeKind::Inserted
                                   : text[0] == 'U' ? RowChangeKind::Updated
                                                    : RowChangeKind::Deleted;
        changes.rows.push_back({key, kind});
    }
    return changes;
}

void Database::SetAnnouncementsWaiting(std::function<void()> waiting) {
    announcementsWaiting_ = std::move(waiting);
    if (connection_) connection_->SetNotificationsWaiting(announcementsWaiting_);
}

long long Database::ConnectionCount() const { return connection_ ? connection_->Connections() : 0; }

bool Database::ConnectionBroken() const { return connection_ && connection_->Broken(); }

void Database::Reconnect() {
    if (connection_) connection_->Reconnect();
}

}  // namespace db

#include "db/postgres/PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "db/Database.h"
#include "db/Schema.h"
#include "db/SharedDatabase.h"
#include "db/postgres/ServerCopy.h"
#include "db/sqlite/SqliteConnection.h"

namespace db::postgres {

namespace {

// Type numbers of the server's built-in types (pg_type.oid; fixed).
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kMoney = 790,
              kNumeric = 1700, kDate = 1082, kTime = 1083, kTimestamp = 1114;

FieldKind KindOfType(Oid type) {
    switch (type) {
    case kInt8:
    case kInt2:
    case kInt4:
        return FieldKind::Integer;
    case kFloat4:
    case kFloat8:
    case kMoney:
    case kNumeric:
        return FieldKind::Float;
    case kDate:
        return FieldKind::Date;
    case kTime:
        return FieldKind::Time;
    case kTimestamp:
        return FieldKind::DateTime;
    default:
        return FieldKind::Text;
    }
}

// Rows between two calls of the watcher while a result arrives.
constexpr int kRowsBetweenWatches = 4000;
// How long a wait for the server lasts before the watcher is asked again.
constexpr int kWatchIntervalMs = 50;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq's messages end with a line feed.
std::string Trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void IgnoreNotice(void*, const char*) {}

bool IsIdentifierByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

// End of a quoted run that starts at `start` with `quote`; a doubled quote
// stands for itself, and with `backslash` a backslash escapes the next byte.
std::size_t EndOfQuoted(std::string_view sql, std::size_t start, char quote, bool backslash) {
    std::size_t i = start + 1;
    while (i < sql.size()) {
        if (backslash && sql[i] == '\\') {
            i += 2;
            continue;
        }
        if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

// The end of a dollar-quoted text ($tag$ ... $tag$) starting at `start`, or
// `start` when no such text starts there.
std::size_t EndOfDollarQuoted(std::string_view sql, std::size_t start) {
    if (start > 0 && IsIdentifierByte(sql[start - 1])) return start;
    std::size_t i = start + 1;
    if (i < sql.size() && sql[i] >= '0' && sql[i] <= '9') return start;
    while (i < sql.size() && sql[i] != '$' && IsIdentifierByte(sql[i])) ++i;
    if (i >= sql.size() || sql[i] != '$') return start;
    const std::string_view tag = sql.substr(start, i - start + 1);
    const std::size_t close = sql.find(tag, i + 1);
    return close == std::string_view::npos ? sql.size() : close + tag.size();
}

}  // namespace

}  // namespace db::postgres

namespace db {

bool IsSharedDatabaseName(std::string_view name) {
    return name.starts_with("postgresql://") || name.starts_with("postgres://");
}

bool AddressHoldsPassword(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    PQfreemem(error);
    if (!options) return false;
    bool holds = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (std::string_view(o->keyword) == "password" && o->val && *o->val) holds = true;
    }
    PQconninfoFree(options);
    return holds;
}

std::optional<std::string> UnreachableReason(const std::string& uri) {
    try {
        postgres::PgConnection probe(uri);
    } catch (const LoginRefused&) {
        return std::nullopt;  // the server is there; its login comes at the start
    } catch (const DatabaseError& e) {
        return e.Message();
    }
    return std::nullopt;
}

}  // namespace db

namespace db::postgres {

namespace {

// The end of the quoted text, name or comment that starts at `i`, or `i`
// when none starts there. Code page 936 trail bytes are 0x40 and above, so
// none of the bytes looked at here can be the second half of a character.
std::size_t EndOfNonCode(std::string_view sql, std::size_t i) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '\'') {
        const bool escapes =
            i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !IsIdentifierByte(sql[i - 2]));
        return EndOfQuoted(sql, i, '\'', escapes);
    }
    if (c == '"') return EndOfQuoted(sql, i, '"', false);
    if (c == '-' && next == '-') {
        const std::size_t end = sql.find('\n', i);
        return end == std::string_view::npos ? sql.size() : end;
    }
    if (c == '/' && next == '*') {
        int depth = 0;
        std::size_t end = i;
        while (end < sql.size()) {
            if (sql.compare(end, 2, "/*") == 0) {
                ++depth;
                end += 2;
            } else if (sql.compare(end, 2, "*/") == 0) {
                end += 2;
                if (--depth == 0) break;
            } else {
                ++end;
            }
        }
        return end;
    }
    if (c == '$') return EndOfDollarQuoted(sql, i);
    return i;
}

}  // namespace

std::string NumberPlaceholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int number = 0;
    std::size_t i = 0;
    while (i < sql.size()) {
        const std::size_t end = EndOfNonCode(sql, i);
        if (end > i) {
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (sql[i] == '?') {
            out += '$';
            out += std::to_string(++number);
            ++i;
        } else {
            out += sql[i++];
        }
    }
    return out;
}

bool HasSeveralStatements(std::string_view sql) {
    bool ended = false;  // a ";" ended a statement
    std::size_t i = 0;
    while (i < sql.size()) {
        const std::size_t end = EndOfNonCode(sql, i);
        const char c = sql[i];
        const bool comment = end > i && (c == '-' || c == '/');
        if (end > i && !comment && ended) return true;
        if (end > i) {
            i = end;
            continue;
        }
        if (c == ';') {
            ended = true;
        } else if (c == '\0') {
            return false;  // nothing after a zero byte is sent
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && ended) {
            return true;
        }
        ++i;
    }
    return false;
}

PgConnection::PgConnection(std::string uri, PasswordSource password)
    : uri_(std::move(uri)), password_(std::move(password)) {
    Connect();
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
    for (char& c : givenPassword_) c = '\0';
}

void PgConnection::Connect() {
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(uri_.c_str(), &parseError);
    if (!parsed) {
        std::string message = Trimmed(parseError ? parseError : "out of memory");
        PQfreemem(parseError);
        // An address that names no server is one that cannot be reached.
        throw ConnectionLost(message);
    }
    PQconninfoFree(parsed);

    for (int attempt = 0; attempt < 2; ++attempt) {
        // Later keys override what the address says: texts are always GB18030.
        // A server that does not answer is given up after a while unless the
        // address says otherwise (it comes later, so it wins).
        const char* keys[] = {"connect_timeout", "dbname", "client_encoding", "fallback_application_name", "password",
                              nullptr};
        const char* values[] = {"10", uri_.c_str(), "GB18030", "customer-records",
                                givenPassword_.empty() ? nullptr : givenPassword_.c_str(), nullptr};
        if (givenPassword_.empty()) keys[4] = nullptr;
        if (conn_) PQfinish(conn_);
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_) throw DatabaseError("out of memory");
        if (PQstatus(conn_) == CONNECTION_OK) break;
        const bool wantsPassword = PQconnectionNeedsPassword(conn_) != 0;
        if (wantsPassword && attempt == 0 && givenPassword_.empty() && password_) {
            if (std::optional<std::string> typed = password_()) {
                givenPassword_ = std::move(*typed);
                continue;
            }
        }
        const std::string message = Trimmed(PQerrorMessage(conn_));
        const bool refused = wantsPassword || PQconnectionUsedPassword(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        if (refused) throw LoginRefused(message);
        throw ConnectionLost(message);
    }
    PQsetNoticeProcessor(conn_, &IgnoreNotice, nullptr);
    Connected();
}

void PgConnection::Connected() {
    ++connections_;
    // Prepared statements belong to the connection that prepared them.
    prepared_.clear();
    preparedNames_ = 0;
    for (const std::string& channel : channels_) {
        Result result(PQexec(conn_, ("listen " + channel).c_str()));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) break;  // the next statement reports the fault
    }
    if (waiting_) waiting_();
}

void PgConnection::Listen(const std::string& channel) {
    if (std::find(channels_.begin(), channels_.end(), channel) != channels_.end()) return;
    Execute("listen " + channel, {});
    channels_.push_back(channel);
}

int PgConnection::NotificationSocket() const { return Broken() ? -1 : PQsocket(conn_); }

void PgConnection::KeepNotifications() {
    if (!conn_) return;
    const int self = PQbackendPID(conn_);
    while (PGnotify* n = PQnotifies(conn_)) {
        notifications_.push_back({n->relname ? n->relname : "", n->extra ? n->extra : "", n->be_pid == self});
        PQfreemem(n);
    }
}

std::vector<Notification> PgConnection::TakeNotifications() {
    if (!Broken() && !running_) {
        // Nothing to read leaves it as it was; a closed socket breaks it.
        PQconsumeInput(conn_);
        KeepNotifications();
    }
    std::vector<Notification> taken;
    taken.swap(notifications_);
    return taken;
}

void PgConnection::Reconnect() {
    if (!conn_) {
        Connect();
        return;
    }
    if (PQstatus(conn_) == CONNECTION_OK) return;
    if (!reconnecting_) {
        transactionOpen_ = false;
        if (!PQresetStart(conn_)) throw ConnectionLost(Trimmed(PQerrorMessage(conn_)));
        reconnecting_ = true;
        reconnectStep_ = PGRES_POLLING_WRITING;
        reconnectEnd_ = std::chrono::steady_clock::now() + std::chrono::seconds(ConnectTimeoutSeconds());
    }
    // Each step is taken only when the socket is ready for it, so no call
    // ever waits for the server (a host that does not answer on a network).
    for (;;) {
        pollfd ready{PQsocket(conn_), static_cast<short>(reconnectStep_ == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                     0};
        if (ready.fd >= 0 && ::poll(&ready, 1, 0) <= 0) break;
        reconnectStep_ = PQresetPoll(conn_);
        if (reconnectStep_ == PGRES_POLLING_OK) {
            reconnecting_ = false;
            PQsetNoticeProcessor(conn_, &IgnoreNotice, nullptr);
            Connected();
            return;
        }
        if (reconnectStep_ == PGRES_POLLING_FAILED) {
            reconnecting_ = false;
            throw ConnectionLost(Trimmed(PQerrorMessage(conn_)));
        }
    }
    if (std::chrono::steady_clock::now() >= reconnectEnd_) {
        reconnecting_ = false;
        throw ConnectionLost("timeout expired");
    }
}

// The address's connect_timeout, as libpq takes it (at least 2 seconds), or
// the program's 10 seconds.
int PgConnection::ConnectTimeoutSeconds() const {
    int seconds = 10;
    if (PQconninfoOption* options = PQconninfo(conn_)) {
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            if (std::string_view(o->keyword) == "connect_timeout" && o->val && *o->val) {
                const int given = std::atoi(o->val);
                if (given > 0) seconds = std::max(given, 2);
            }
        }
        PQconninfoFree(options);
    }
    return seconds;
}

bool PgConnection::Broken() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }

void PgConnection::EnsureConnected() {
    if (!conn_) {
        Connect();
        return;
    }
    if (PQstatus(conn_) == CONNECTION_OK) return;
    // A reconnection on its way is started over, waited for as any statement.
    reconnecting_ = false;
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) throw ConnectionLost(Trimmed(PQerrorMessage(conn_)));
    PQsetNoticeProcessor(conn_, &IgnoreNotice, nullptr);
    Connected();
}

std::string PgConnection::PreparedName(const std::string& text, int values) {
    // Enough for every statement the program sends with values; past it, the
    // rest go unprepared.
    constexpr std::size_t kMostPrepared = 64;
    if (const auto kept = prepared_.find(text); kept != prepared_.end()) return kept->second;
    if (prepared_.size() >= kMostPrepared) return {};
    // A name never used before on this connection: one given up may still be there.
    const std::string name = "cr_statement_" + std::to_string(++preparedNames_);
    Result result(PQprepare(conn_, name.c_str(), text.c_str(), values, nullptr));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        lastError_ = Trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_));
        if (Broken()) throw ConnectionLost(lastError_);
        throw DatabaseError(lastError_);
    }
    prepared_.emplace(text, name);
    return name;
}

void PgConnection::WaitForInput(bool& cancelled) {
    pollfd wait{PQsocket(conn_), POLLIN, 0};
    const int ready = ::poll(&wait, 1, kWatchIntervalMs);
    if (ready < 0 && errno != EINTR) return;
    if (watcher_ && !cancelled && !watcher_->KeepRunning()) {
        // The server stops the statement and reports it as cancelled.
        if (PGcancel* cancel = PQgetCancel(conn_)) {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }
        cancelled = true;
    }
}

namespace {

class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = was_; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

void PgConnection::Run(std::string_view sql, const Params& params, RowSink* sink, bool firstOnly) {
    try {
        RunStatement(sql, params, sink, firstOnly);
    } catch (...) {
        KeepNotifications();
        throw;
    }
    // Notifications that came with the statement's results are kept for
    // TakeNotifications: the socket has nothing left to tell of them.
    KeepNotifications();
    if (!notifications_.empty() && waiting_) waiting_();
}

void PgConnection::RunStatement(std::string_view sql, const Params& params, RowSink* sink, bool firstOnly) {
    if (transactionOpen_ && Broken())
        throw ConnectionLost("the connection to the server was lost; the transaction was not kept");
    EnsureConnected();
    RunningFlag running(running_);
    lastError_.clear();
    int sent;
    std::string preparedText;  // the text of the prepared statement sent, if one was
    if (params.empty() && !firstOnly) {
        // As typed: the text may hold several statements.
        sent = PQsendQuery(conn_, std::string(sql).c_str());
    } else {
        const std::string text = NumberPlaceholders(sql);
        // Numbers and texts given by view are written out as zero-terminated
        // texts of their own.
        std::vector<std::string> written;
        written.reserve(params.size());
        std::vector<const char*> values;
        values.reserve(params.size());
        const auto checked = [](std::string_view text) {
            // A value goes as a zero-terminated text: a zero byte inside
            // would cut it short unseen.
            if (text.find('\0') != std::string_view::npos)
                throw DatabaseError("A value holds a zero byte, which the server cannot store");
        };
        for (const Param& p : params) {
            if (const auto* s = std::get_if<std::string>(&p)) {
                checked(*s);
                values.push_back(s->c_str());
            } else if (const auto* n = std::get_if<long long>(&p)) {
                written.push_back(std::to_string(*n));
                values.push_back(nullptr);  // filled below: the strings must not move any more
            } else if (const auto* view = std::get_if<TextView>(&p)) {
                checked(view->bytes);
                written.emplace_back(view->bytes);
                values.push_back(nullptr);
            } else {
                values.push_back(nullptr);
            }
        }
        std::size_t k = 0;
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (std::holds_alternative<long long>(params[i]) || std::holds_alternative<TextView>(params[i]))
                values[i] = written[k++].c_str();
        }
        // A statement that writes with values (no rows to read) goes prepared.
        const std::string name = sink ? std::string() : PreparedName(text, static_cast<int>(values.size()));
        if (!name.empty()) {
            preparedText = text;
            sent = PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                       nullptr, 0);
        } else {
            sent = PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0);
        }
    }
    if (!sent) {
        lastError_ = Trimmed(PQerrorMessage(conn_));
        if (Broken()) throw ConnectionLost(lastError_);
        throw DatabaseError(lastError_);
    }
    if (sink) PQsetSingleRowMode(conn_);

    std::string error;
    std::exception_ptr sinkFailure;
    bool cancelled = false;
    bool begun = false;
    bool firstDone = false;
    int rowsSinceWatch = 0;
    for (;;) {
        bool lost = false;
        while (PQisBusy(conn_)) {
            WaitForInput(cancelled);
            if (!PQconsumeInput(conn_)) {
                lost = true;
                break;
            }
        }
        if (lost && Broken()) {
            if (error.empty()) error = Trimmed(PQerrorMessage(conn_));
            break;
        }
        Result result(PQgetResult(conn_));
        if (!result) break;
        PGresult* r = result.get();
        const ExecStatusType status = PQresultStatus(r);
        const bool feeding = sink && !firstDone && !sinkFailure && error.empty();
        switch (status) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
            if (!feeding) break;
            try {
                if (!begun) {
                    std::vector<ColumnInfo> columns;
                    const int count = PQnfields(r);
                    columns.reserve(static_cast<std::size_t>(count));
                    for (int c = 0; c < count; ++c) columns.push_back({PQfname(r, c), KindOfType(PQftype(r, c))});
                    sink->BeginResult(columns);
                    begun = true;
                }
                const int rows = PQntuples(r);
                const int columns = PQnfields(r);
                for (int row = 0; row < rows; ++row) {
                    for (int c = 0; c < columns; ++c) {
                        if (PQgetisnull(r, row, c))
                            sink->AppendCell(nullptr, 0);
                        else
                            sink->AppendCell(PQgetvalue(r, row, c), static_cast<std::size_t>(PQgetlength(r, row, c)));
                    }
                    sink->EndRow();
                }
                if (status != PGRES_SINGLE_TUPLE) firstDone = true;
                if (watcher_ && !cancelled && ++rowsSinceWatch >= kRowsBetweenWatches) {
                    rowsSinceWatch = 0;
                    if (!watcher_->KeepRunning()) {
                        cancelled = true;
                        if (PGcancel* cancel = PQgetCancel(conn_)) {
                            char buffer[256];
                            PQcancel(cancel, buffer, sizeof buffer);
                            PQfreeCancel(cancel);
                        }
                    }
                }
            } catch (...) {
                // The rest of the result is read and dropped: the connection
                // must be ready for the next statement.
                sinkFailure = std::current_exception();
            }
            break;
        case PGRES_EMPTY_QUERY:
            // Blanks, comments and ";" alone: a result was asked for and
            // there is no statement to give one, as on the file.
            if (sink && error.empty()) error = "no query specified";
            break;
        case PGRES_COPY_IN:
            PQputCopyEnd(conn_, "copying from the program is not supported");
            break;
        case PGRES_COPY_OUT: {
            char* buffer = nullptr;
            while (PQgetCopyData(conn_, &buffer, 0) > 0) PQfreemem(buffer);
            if (error.empty()) error = "copying to the program is not supported";
            break;
        }
        default:
            if (error.empty()) error = Trimmed(PQresultErrorMessage(r));
            if (!preparedText.empty()) {
                // Gone (a "deallocate all" typed in the SQL editor) or no
                // longer fitting the tables: prepared anew next time.
                const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                if (state && (std::string_view(state) == "26000" || std::string_view(state) == "0A000"))
                    prepared_.erase(preparedText);
            }
            break;
        }
    }
    if (!Broken()) transactionOpen_ = InTransaction();
    if (sinkFailure) std::rethrow_exception(sinkFailure);
    if (Broken()) {
        lastError_ = error.empty() ? Trimmed(PQerrorMessage(conn_)) : error;
        throw ConnectionLost(lastError_);
    }
    if (!error.empty()) {
        lastError_ = error;
        throw DatabaseError(error);
    }
    if (sink && !begun) sink->BeginResult({});
}

void PgConnection::Execute(std::string_view sql, const Params& params) { Run(sql, params, nullptr, false); }

void PgConnection::Query(std::string_view sql, const Params& params, RowSink& sink) {
    Run(sql, params, &sink, true);
}

bool PgConnection::InTransaction() const {
    if (Broken()) return transactionOpen_;
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void PgConnection::StartTransaction() { Execute("begin", {}); }
// Read committed: the stale-row read locks the row it reads (StaleRowStatement).
void PgConnection::StartWriteTransaction() { Execute("begin", {}); }
void PgConnection::Commit() { Execute("commit", {}); }

void PgConnection::RollBack() {
    // A broken connection has no transaction left to undo: the server
    // dropped it with the connection. The next statement may connect anew.
    if (Broken()) {
        transactionOpen_ = false;
        return;
    }
    Execute("rollback", {});
}

namespace {

class NameList final : public RowSink {
public:
    explicit NameList(std::vector<std::string>& names) : names_(names) {}
    void BeginResult(const std::vector<ColumnInfo>&) override {}
    void AppendCell(const char* data, std::size_t size) override {
        if (first_) names_.emplace_back(data ? data : "", data ? size : 0);
        first_ = false;
    }
    void EndRow() override { first_ = true; }

private:
    std::vector<std::string>& names_;
    bool first_ = true;
};

}  // namespace

std::vector<std::string> PgConnection::FieldNames(std::string_view table) {
    std::vector<std::string> names;
    try {
        NameList sink(names);
        Query("select attname from pg_attribute where attrelid = to_regclass(quote_ident(?)) "
              "and attnum > 0 and not attisdropped order by attnum",
              {std::string(table)}, sink);
    } catch (...) {
        names.clear();
    }
    return names;
}

namespace {

std::string OrderByNumber() { return std::string(" order by ").append(schema::QuoteIdentifier(schema::kNumber)); }

}  // namespace

std::string PgDialect::SelectAllStatement() const {
    std::string sql(schema::kSelectAll);
    return sql + OrderByNumber();
}

// The program's LIKE: letters A-Z alike in either case and nothing else, "%"
// and "_" the only wildcards (no escape character), every other character only
// as itself. The server's own LIKE escapes with "\" and its ILIKE folds the
// case of letters beyond A-Z, so both sides go through the same fold of A-Z.
std::string PgDialect::SearchStatement(std::string_view column) const {
    static constexpr std::string_view kFold = "'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'";
    std::string sql = "select * from info where translate(cast(";
    sql += schema::QuoteIdentifier(column);
    sql += " as text), ";
    sql += kFold;
    sql += ") like translate(cast(? as text), ";
    sql += kFold;
    sql += ") escape ''";
    return sql + OrderByNumber();
}

std::string PgDialect::StaleRowStatement() const { return schema::SelectRecordStatement() + " for update"; }

// Exclusive mode: other connections' inserts, updates and deletes wait,
// their plain reads do not.
std::string PgDialect::HoldTableStatement(std::string_view table) const {
    return "lock table " + schema::QuoteIdentifier(table) + " in exclusive mode";
}

// 编号 is an identity the server assigns (new records come last in the
// grid's order), yet a moved record keeps its own. Dates are texts in the
// form the program writes, as in the file.
std::vector<std::string> PgDialect::CreateTablesStatements() const {
    std::string info = "create table info(";
    for (std::size_t i = 0; i < schema::kInfoColumns.size(); ++i) {
        if (i) info += ", ";
        info += schema::QuoteIdentifier(schema::kInfoColumns[i]);
        if (i == schema::kNumberColumn)
            info += " integer generated by default as identity primary key";
        else if (i == schema::kBalanceColumn)
            info += " bigint";
        else
            info += " text";
    }
    info += ")";
    return {info, "create table passinfo(id integer primary key, passwords text)"};
}

namespace {

// The one whole number a statement gives back.
class KeyCell final : public RowSink {
public:
    void BeginResult(const std::vector<ColumnInfo>&) override {}
    void AppendCell(const char* data, std::size_t size) override {
        if (cells_++ == 0 && data) text_.assign(data, size);
    }
    void EndRow() override { ++rows_; }
    long long Key() const {
        long long key = 0;
        const auto read = std::from_chars(text_.data(), text_.data() + text_.size(), key);
        if (rows_ != 1 || text_.empty() || read.ec != std::errc() || read.ptr != text_.data() + text_.size())
            throw DatabaseError("The insert gave no key of the new row");
        return key;
    }

private:
    std::string text_;
    int cells_ = 0;
    int rows_ = 0;
};

}  // namespace

long long PgConnection::InsertRow(std::string_view sql, const Params& params, std::string_view keyColumn) {
    KeyCell key;
    std::string returning(sql);
    returning += " returning ";
    returning += schema::QuoteIdentifier(keyColumn);
    Query(returning, params, key);
    return key.Key();
}

void PgConnection::CopyInto(const std::string& path) { CopyServerInto(*this, sqlite::FileDialect(), path); }

}  // namespace db::postgres

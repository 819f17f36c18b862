// The value conversions of every field kind. The text read from the engine is
// converted by kind when a cell is read; whatever the text, a conversion gives
// a value (or, for AsInteger of a text field, the layer's own error), never a
// crash, and what it gives keeps the promises below.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "db/Convert.h"
#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/DateTime.h"
#include "db/FieldKind.h"
#include "fuzz/FuzzSupport.h"
#include "text/LocaleFormats.h"

using fuzzing::Check;

namespace {

// "[blanks][sign]digits" within the 32-bit range, read the plain way.
std::optional<std::int32_t> ReferenceInteger(std::string_view text, bool blanks) {
    if (blanks) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 1LL << 32) value = 1LL << 32;  // far enough out of range
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool ValidDateTime(const db::DateTime& v) {
    return db::detail::IsValidDate(v.year, v.month, v.day) &&
           db::detail::IsValidTime(v.hour, v.minute, v.second, v.msec);
}

const db::DateTimeFormats& DesktopFormats() {
    static const text::LocaleFormats formats(QStringLiteral("yyyy/M/d"), QStringLiteral("H:mm:ss"));
    return formats;
}

void CheckConversions(const std::string& text) {
    using namespace db::detail;

    // Integer: exactly the reference reading, 0 for anything else.
    const std::int32_t integer = ReadInteger(text);
    Check(integer == ReferenceInteger(text, true).value_or(0), "ReadInteger", text);
    Check(ParseStrictInteger(text) == ReferenceInteger(text, false), "ParseStrictInteger", text);
    Check(ReadInteger(FormatInteger(integer)) == integer, "integer text reads back", text);

    // Float: finite, and its text reads back as the same number.
    const double number = ReadFloat(text);
    Check(number == number && number - number == 0.0, "ReadFloat finite", text);
    Check(ReadFloat(FormatFloat(number)) == number, "float text reads back", text);

    // Dates and times: a real date and time of day whatever the text.
    for (const db::DateTimeFormats* formats : {&db::IsoFormats(), &DesktopFormats()}) {
        const db::DateTime value = ReadDateOrTime(text, *formats);
        Check(ValidDateTime(value), "ReadDateOrTime gives a valid date-time", text);
        (void)FormatDateTime(value, *formats);
        (void)formats->ShortDate(value);
        (void)formats->LongTime(value);
    }
    const db::DateTime positional = ReadDateTimeByPosition(text);
    Check(ValidDateTime(positional), "ReadDateTimeByPosition gives a valid date-time", text);
    (void)db::KindFromDeclaredType(text);
}

// One row of a table with a column of each declared kind, each holding the
// fuzzed text, read through Field and Value.
void CheckFields(const std::array<std::string, 8>& values) {
    static db::Database* database = [] {
        auto* d = new db::Database;
        d->SetFileName(":memory:");
        d->SetFormats(&DesktopFormats());
        d->Execute(
            "create table t(i integer, f float, n numeric(10,2), d date, tm time, dt datetime, x text, v varchar(5))");
        return d;
    }();
    database->Execute("delete from t");
    db::Params params;
    for (const std::string& v : values) params.emplace_back(v);
    database->Execute("insert into t values(?,?,?,?,?,?,?,?)", params);

    db::Dataset query(*database, "ASQLite3Query1");
    query.SetSQL("select * from t");
    query.Open();
    Check(query.RecordCount() == 1 && query.FieldCount() == 8, "one row of eight fields");
    for (int c = 0; c < query.FieldCount(); ++c) {
        const db::Field& field = query.Fields(c);
        const std::string text = field.Text();
        const db::Value value = field.Value();
        Check(!value.IsNull(), "a value of an existing row is never null", text);
        (void)value.AsString();
        (void)value.AsFloat();
        (void)value.AsDateTime();
        try {
            const std::int32_t n = field.AsInteger();
            if (field.Kind() == db::FieldKind::Integer) {
                Check(n == value.AsInteger(), "integer field and value agree", text);
                Check(text == db::detail::FormatInteger(n), "integer text", text);
            }
        } catch (const db::DatabaseError& error) {
            Check(field.Kind() != db::FieldKind::Integer, "an integer field always has a number", text);
            Check(error.Message() == "'" + text + "' is not a valid integer value",
                  "the conversion error names the text", text);
        }
        if (field.Kind() == db::FieldKind::Text) Check(field.Raw() == text, "text comes back byte for byte", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::array<std::string, 8> values;
    for (std::string& v : values) v = input.ConsumeRandomLengthString(64);
    for (const std::string& v : values) CheckConversions(v);
    CheckFields(values);
    return 0;
}

// Kinds from declared types and the conversion of stored values by kind.
#include <climits>
#include <optional>
#include <variant>

#include "db/FieldKind.h"
#include "tests/db/DbTestSupport.h"

namespace {

using db::DateTime;
using db::FieldKind;
using db::Value;
using dbtest::DbTest;
using dbtest::ErrorOf;

// Parts left out are zero, so Dt(2009, 12, 7) is midnight of that day. The braces fill DateTime by
// position, so the order of the parameters has to stay that of its members.
DateTime Dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return DateTime{y, mo, d, h, mi, s, ms};
}

// The declared type is matched as a whole, after blanks at both ends are dropped and case is
// ignored. That is why "int" gives Integer but "int(11)" gives Text. numeric goes the other way:
// "numeric(10,2)" is Float, while the bare word is Text. Whatever is not recognised, the empty
// type included, ends as Text.
TEST(FieldKindTest, DeclaredTypeDecidesKind) {
    struct Case {
        const char* declared;
        FieldKind kind;
    };
    const Case cases[] = {
        {"integer", FieldKind::Integer},    {"INTEGER", FieldKind::Integer},
        {"Int", FieldKind::Integer},        {" integer ", FieldKind::Integer},
        {"\tdate\r\n", FieldKind::Date},    {"int(11)", FieldKind::Text},
        {"integer(10)", FieldKind::Text},   {"bigint", FieldKind::Text},
        {"unsigned int", FieldKind::Text},  {"float", FieldKind::Float},
        {"REAL", FieldKind::Float},         {"currency", FieldKind::Float},
        {"financial", FieldKind::Float},    {"Money", FieldKind::Float},
        {"double", FieldKind::Text},        {"numeric(10,2)", FieldKind::Float},
        {"NUMERIC (10, 2)", FieldKind::Float}, {"numeric", FieldKind::Text},
        {"decimal(10,2)", FieldKind::Text}, {"date", FieldKind::Date},
        {"time", FieldKind::Time},          {"datetime", FieldKind::DateTime},
        {"DateTime", FieldKind::DateTime},  {"timestamp", FieldKind::Text},
        {"text", FieldKind::Text},          {"varchar(20)", FieldKind::Text},
        {"char(1)", FieldKind::Text},       {"string", FieldKind::Text},
        {"boolean", FieldKind::Text},       {"", FieldKind::Text},
        {"   ", FieldKind::Text},           {"(10)", FieldKind::Text},
    };
    // The quotes around the declared type make the empty and blank-only cases visible in a failure
    // message.
    for (const Case& c : cases) {
        EXPECT_EQ(db::KindFromDeclaredType(c.declared), c.kind) << '"' << c.declared << '"';
    }
}

// One stored value in a column of the given declared type, read back through a
// field. `stored` is an SQL expression, so that bytes can be stored past the
// column's affinity (cast(... as blob)) or as the engine's own numbers.
struct StoredCase {
    // Pasted into the create table statement as it stands; an empty string declares a column
    // without a type.
    const char* declared;
    // Pasted into the insert unquoted, so a text value has to bring its own SQL quotes.
    const char* stored;
    std::string text;
    Value value;
};

class StoredValueTest : public DbTest {
protected:
    // Stores every case first, then reads each one back through a dataset of its own and compares
    // the field's text, its typed value and the text by row and column. The final rollback takes
    // the tables away again, so the names c0, c1 and so on are free for the next call.
    void Check(const std::vector<StoredCase>& cases) {
        // One transaction around all the statements spares a commit for each, and the engine rolls
        // back table creation along with the rows.
        database.StartTransaction();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // A declared type belongs to a column, so each case needs its own table. The second
            // loop finds it again by the same index.
            const std::string table = std::string("c").append(std::to_string(i));
            database.Execute("create table " + table + "(v " + cases[i].declared + ")");
            database.Execute("insert into " + table + " values(" + cases[i].stored + ")");
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const StoredCase& c = cases[i];
            SCOPED_TRACE(std::string(c.declared) + " <- " + c.stored);
            // Lives for one round only, so no dataset is left open on these tables when the
            // transaction is rolled back.
            db::Dataset ds(database, "Q");
            ds.SetSQL("select v from c" + std::to_string(i));
            ds.Open();
            ASSERT_EQ(ds.RecordCount(), 1);
            EXPECT_EQ(ds.Fields(0).Text(), c.text);
            EXPECT_EQ(ds.Fields(0).Value(), c.value);
            // Access by row and column has to give the same converted text as the field on the
            // current row.
            EXPECT_EQ(ds.TextAt(0, 0), c.text);
        }
        database.RollBack();
    }
};

// An integer column reads as 0 whenever the stored value is not a whole 32-bit number: 2147483648
// is one too large and gives 0, not a wrapped negative. Leading blanks and a plus sign are
// accepted, but the trailing blank in '7 ' spoils the whole value. The blob casts matter, because
// the column's affinity would otherwise turn such text into a number before the conversion saw it.
TEST_F(StoredValueTest, IntegerColumns) {
    Check({
        {"integer", "NULL", "0", Value::FromInteger(0)},
        {"integer", "-20", "-20", Value::FromInteger(-20)},
        {"int", "42", "42", Value::FromInteger(42)},
        {"integer", "2147483647", "2147483647", Value::FromInteger(INT_MAX)},
        {"integer", "-2147483648", "-2147483648", Value::FromInteger(INT_MIN)},
        {"integer", "2147483648", "0", Value::FromInteger(0)},
        {"integer", "'12abc'", "0", Value::FromInteger(0)},
        {"integer", "1.5", "0", Value::FromInteger(0)},
        {"integer", "cast('  -7' as blob)", "-7", Value::FromInteger(-7)},
        {"integer", "cast('+8' as blob)", "8", Value::FromInteger(8)},
        {"integer", "cast('7 ' as blob)", "0", Value::FromInteger(0)},
        {"integer", "cast('' as blob)", "0", Value::FromInteger(0)},
        {"integer", "cast('-' as blob)", "0", Value::FromInteger(0)},
    });
}

// Text that is not a number from start to end reads as 0: '1.5x' does not give 1.5, a decimal
// comma is refused, and so is 'inf', which C's own number parsing would accept. The written form
// is the short one, so 0.1 comes back as "0.1" and 1e20 as "1e+20".
TEST_F(StoredValueTest, FloatColumns) {
    Check({
        {"real", "NULL", "0", Value::FromFloat(0)},
        {"float", "1.5", "1.5", Value::FromFloat(1.5)},
        {"money", "-2.5", "-2.5", Value::FromFloat(-2.5)},
        {"real", "0.1", "0.1", Value::FromFloat(0.1)},
        {"real", "1e20", "1e+20", Value::FromFloat(1e20)},
        {"numeric(10,2)", "'3.25'", "3.25", Value::FromFloat(3.25)},
        {"real", "'abc'", "0", Value::FromFloat(0)},
        {"real", "'1,5'", "0", Value::FromFloat(0)},
        {"real", "cast('inf' as blob)", "0", Value::FromFloat(0)},
        {"real", "cast('1.5x' as blob)", "0", Value::FromFloat(0)},
        {"real", "cast(' 2.25' as blob)", "2.25", Value::FromFloat(2.25)},
    });
}

// Date columns have two different fallbacks: NULL gives the zero date 1899-12-30, while text that
// is no valid date, such as 2009-02-30, gives 1900-01-01. Time columns use the zero value for
// both. A date column drops the time of day, and a time column replaces the date by the zero day,
// so '2009-12-07 08:05:09' becomes 08:05:09 on 1899-12-30.
TEST_F(StoredValueTest, DateAndTimeColumns) {
    Check({
        {"date", "NULL", "1899-12-30", Value::FromDateTime(DateTime::Zero())},
        {"date", "'2009-12-07'", "2009-12-07", Value::FromDateTime(Dt(2009, 12, 7))},
        {"date", "'2009-12-7'", "2009-12-07", Value::FromDateTime(Dt(2009, 12, 7))},
        {"date", "'07-12-2009'", "2009-12-07", Value::FromDateTime(Dt(2009, 12, 7))},
        {"date", "'2009-12-07 10:20:30'", "2009-12-07", Value::FromDateTime(Dt(2009, 12, 7))},
        {"date", "'2009-02-30'", "1900-01-01", Value::FromDateTime(Dt(1900, 1, 1))},
        {"date", "'garbage'", "1900-01-01", Value::FromDateTime(Dt(1900, 1, 1))},
        {"time", "NULL", "00:00:00", Value::FromDateTime(DateTime::Zero())},
        {"time", "'10:20:30'", "10:20:30", Value::FromDateTime(Dt(1899, 12, 30, 10, 20, 30))},
        {"time", "'2009-12-07 08:05:09'", "08:05:09",
         Value::FromDateTime(Dt(1899, 12, 30, 8, 5, 9))},
        {"time", "'25:00'", "00:00:00", Value::FromDateTime(DateTime::Zero())},
    });
}

// Fixed positions make '2009-12-7' unreadable here, though a date column accepts it. A bad part
// spoils the whole value: '2009-12-07 10' yields the zero date rather than the day alone, and
// never the 1900-01-01 of date columns. Milliseconds stay in the value but not in its text, and a
// time of midnight is left out of the text.
TEST_F(StoredValueTest, DateTimeColumnsReadByBytePosition) {
    const Value zero = Value::FromDateTime(DateTime::Zero());
    Check({
        {"datetime", "'2009-12-07 10:20:30'", "2009-12-07 10:20:30",
         Value::FromDateTime(Dt(2009, 12, 7, 10, 20, 30))},
        {"datetime", "'2009-12-07 10:20:30.123'", "2009-12-07 10:20:30",
         Value::FromDateTime(Dt(2009, 12, 7, 10, 20, 30, 123))},
        // The separators are not looked at, only the positions.
        {"datetime", "'2009/12/07T10.20.30'", "2009-12-07 10:20:30",
         Value::FromDateTime(Dt(2009, 12, 7, 10, 20, 30))},
        {"datetime", "'2009-12-07'", "2009-12-07", Value::FromDateTime(Dt(2009, 12, 7))},
        {"datetime", "'2009-12-07 00:00:00'", "2009-12-07", Value::FromDateTime(Dt(2009, 12, 7))},
        {"datetime", "'2009-12-07 10:05'", "2009-12-07 10:05:00",
         Value::FromDateTime(Dt(2009, 12, 7, 10, 5))},
        {"datetime", "'2009-12-7'", "1899-12-30", zero},
        {"datetime", "'2009-12-07 10'", "1899-12-30", zero},
        {"datetime", "'2009-12-07 10:20:3x'", "1899-12-30", zero},
        {"datetime", "'20a9-12-07'", "1899-12-30", zero},
        {"datetime", "'2009-13-07'", "1899-12-30", zero},
        {"datetime", "'2009-02-29 10:00:00'", "1899-12-30", zero},
        {"datetime", "NULL", "1899-12-30", zero},
    });
}

// Bytes that are not valid UTF-8, such as FF 80, must come through unchanged. The "int(11)" case
// keeps its number in the engine but is a Text field, so 42 is read as "42". NULL and an empty
// string give the same value here.
TEST_F(StoredValueTest, TextColumnsKeepBytes) {
    Check({
        {"text", "NULL", "", Value::FromText("")},
        {"text", "'abc'", "abc", Value::FromText("abc")},
        {"varchar(20)", "x'B1E0BAC5'", "\xB1\xE0\xBA\xC5", Value::FromText("\xB1\xE0\xBA\xC5")},
        {"text", "x'FF80'", "\xFF\x80", Value::FromText("\xFF\x80")},
        {"int(11)", "42", "42", Value::FromText("42")},
        {"", "1.5", "1.5", Value::FromText("1.5")},
        {"text", "'a\r\nb'", "a\r\nb", Value::FromText("a\r\nb")},
    });
}

// Formats that differ from the ISO ones in every part, so that a date read or
// written without them shows.
class DottedFormats : public db::DateTimeFormats {
public:
    std::string ShortDate(const DateTime& v) const override {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", v.day, v.month, v.year);
        return buf;
    }
    // Leaves the seconds out, so 10:20:30 is written "10h20" and cannot be mistaken for the ISO
    // form.
    std::string LongTime(const DateTime& v) const override {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02dh%02d", v.hour, v.minute);
        return buf;
    }
    std::optional<DateTime> Parse(std::string_view text) const override {
        int d = 0, m = 0, y = 0;
        char tail = 0;
        // The last %c reads any character after the year, which makes the count 4; exactly 3 means
        // that the text ends there. The copy into a string supplies the closing zero that sscanf
        // needs and a string_view does not promise.
        if (std::sscanf(std::string(text).c_str(), "%2d.%2d.%4d%c", &d, &m, &y, &tail) == 3)
            return Dt(y, m, d);
        return std::nullopt;
    }
};

// '2009-12-07' is still read although Parse above refuses it, so that form does not depend on the
// formats. With a time behind it, a date column does depend on Parse: the ISO formats gave
// 2009-12-07, these give the fallback 1900-01-01. A datetime column is read by position as before,
// and only its text changes.
TEST_F(StoredValueTest, DatesUseTheDatabaseFormats) {
    DottedFormats formats;
    database.SetFormats(&formats);
    Check({
        {"date", "'07.12.2009'", "07.12.2009", Value::FromDateTime(Dt(2009, 12, 7))},
        {"date", "'07-12-2009'", "07.12.2009", Value::FromDateTime(Dt(2009, 12, 7))},
        {"date", "'2009-12-07'", "07.12.2009", Value::FromDateTime(Dt(2009, 12, 7))},
        {"date", "'2009-12-07 10:20:30'", "01.01.1900", Value::FromDateTime(Dt(1900, 1, 1))},
        {"datetime", "'2009-12-07 10:20:30'", "07.12.2009 10h20",
         Value::FromDateTime(Dt(2009, 12, 7, 10, 20, 30))},
    });
}

// An integer field answers 0 for 'abc', but other fields throw and quote the text they hold. A
// sign is allowed, blanks are not, and the number must fit 32 bits. NULL in a text field fails
// like the empty string. A real 3.0 passes as 3, while 1.5 is refused rather than rounded.
TEST_F(StoredValueTest, AsIntegerIsStrictOutsideIntegerFields) {
    struct Case {
        const char* declared;
        const char* stored;
        std::variant<int, std::string> expected;  // the number, or the error message
    };
    // The case with the zero byte gives its length because a plain literal would end at that byte:
    // 5 characters for the quoted value and 29 for the rest make 34. Its literal is split so that
    // the 2 is not read as part of the octal escape.
    const Case cases[] = {
        {"integer", "-20", -20},
        {"integer", "NULL", 0},
        {"integer", "'abc'", 0},
        {"text", "'42'", 42},
        {"text", "'-7'", -7},
        {"text", "'+7'", 7},
        {"text", "'-2147483648'", INT_MIN},
        {"text", "' 42'", std::string("' 42' is not a valid integer value")},
        {"text", "'42 '", std::string("'42 ' is not a valid integer value")},
        {"text", "'4.2'", std::string("'4.2' is not a valid integer value")},
        {"text", "'2147483648'", std::string("'2147483648' is not a valid integer value")},
        {"text", "''", std::string("'' is not a valid integer value")},
        {"text", "NULL", std::string("'' is not a valid integer value")},
        {"text", "x'B1E0'", std::string("'\xB1\xE0' is not a valid integer value")},
        // A zero byte in the value does not cut the message short.
        {"text", "x'310032'", std::string("'1\0" "2' is not a valid integer value", 34)},
        {"real", "3.0", 3},
        {"real", "1.5", std::string("'1.5' is not a valid integer value")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.declared) + " <- " + c.stored);
        // The declared type is fixed when a table is created, so t is built anew for each case;
        // "if exists" covers the first round.
        database.Execute("drop table if exists t");
        database.Execute(std::string("create table t(v ") + c.declared + ")");
        database.Execute(std::string("insert into t values(") + c.stored + ")");
        db::Dataset ds(database, "Q");
        ds.SetSQL("select v from t");
        ds.Open();
        // get_if gives null when the case holds a message, which sends it to the branch that
        // expects an error.
        if (const int* number = std::get_if<int>(&c.expected)) {
            EXPECT_EQ(ds.Fields(0).AsInteger(), *number);
        } else {
            EXPECT_EQ(ErrorOf([&] { ds.Fields(0).AsInteger(); }), std::get<std::string>(c.expected));
        }
    }
}

// A null value throws instead of giving an empty string, unlike the text of a NULL field.
TEST(ValueTest, AsStringByType) {
    EXPECT_EQ(ErrorOf([] { Value().AsString(); }),
              "Could not convert variant of type (Null) into type (String)");
    EXPECT_EQ(Value::FromInteger(-20).AsString(), "-20");
    EXPECT_EQ(Value::FromFloat(0.1).AsString(), "0.1");
    EXPECT_EQ(Value::FromText("\xB1\xE0\xFF").AsString(), "\xB1\xE0\xFF");
    EXPECT_EQ(Value::FromDateTime(Dt(2009, 12, 7, 10, 20, 30)).AsString(), "2009-12-07 10:20:30");
    EXPECT_EQ(Value::FromDateTime(Dt(2009, 12, 7)).AsString(), "2009-12-07");
}

// Rounding goes to the nearest whole number, so -3.6 gives -4 where a cast would give -3. Text is
// not parsed at all: "7" gives 0, although a text field holding '7' would answer 7.
TEST(ValueTest, NumbersAcrossTypes) {
    EXPECT_EQ(Value::FromFloat(2.5e9).AsInteger(), 0);  // beyond 32 bits: no wrap-around
    EXPECT_EQ(Value::FromFloat(-3.6).AsInteger(), -4);
    EXPECT_EQ(Value::FromInteger(7).AsFloat(), 7.0);
    EXPECT_EQ(Value::FromText("7").AsInteger(), 0);
    EXPECT_EQ(Value().AsDateTime(), DateTime::Zero());
}

// Blanks around the text are allowed, but anything else left over refuses it. Month, day and hour
// may have one digit, the year needs four. A time alone falls on the zero day, and the digits
// after the point count milliseconds, so ".5" is 5 ms and not half a second.
TEST(IsoFormatsTest, ParseAndWrite) {
    const db::DateTimeFormats& iso = db::IsoFormats();
    struct Case {
        const char* text;
        std::optional<DateTime> expected;
    };
    const Case cases[] = {
        {"2009-12-07", Dt(2009, 12, 7)},
        {"2009-12-7 8:05", Dt(2009, 12, 7, 8, 5)},
        {" 2009-12-07  10:20:30 ", Dt(2009, 12, 7, 10, 20, 30)},
        {"10:20:30.5", Dt(1899, 12, 30, 10, 20, 30, 5)},
        {"2008-02-29", Dt(2008, 2, 29)},
        {"2009-02-29", std::nullopt},
        {"2009-12-07 24:00", std::nullopt},
        {"2009-12-07x", std::nullopt},
        {"09-12-07", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iso.Parse(c.text), c.expected) << '"' << c.text << '"';
    }
    // The year is padded to four digits, the length that Parse demands.
    EXPECT_EQ(iso.ShortDate(Dt(987, 3, 4)), "0987-03-04");
    EXPECT_EQ(iso.LongTime(Dt(1899, 12, 30, 7, 8, 9)), "07:08:09");
}

}  // namespace

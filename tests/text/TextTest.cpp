/*
 * Checks the text layer: password digests, conversion between Unicode and code page 936 bytes, and
 * the reading and writing of dates and times in a locale's formats. The cases lean on each other:
 * LoadedText is tested on bytes that the converter cannot write back, and the locale tests use the
 * converter to prove that formatted text can be stored. Many cases are round trips, because a
 * value that is shown and saved again must not change.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "text/Gbk.h"
#include "text/LocaleFormats.h"
#include "text/PasswordDigest.h"

namespace {

// The digests are written out instead of computed, so a change of the hash or of its letter case
// shows up here; it would lock out databases whose stored digest was made earlier.
TEST(PasswordDigest, KnownVectors) {
    struct Case { std::string password; std::string digest; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        // Capitals are lowered before hashing, so they log in like small letters.
        {"ABC", "900150983cd24fb0d6963f7d28e17f72"},
        {"aBc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::passwordDigest(c.password), c.digest) << c.password;
}

TEST(PasswordDigest, LowersSecondByteOfDoubleByteCharacter) {
    // 0xB0 0x41 is a double-byte character whose trail byte is "A": it hashes as 0xB0 0x61.
    EXPECT_EQ(text::passwordDigest("\xB0\x41"), text::passwordDigest("\xB0\x61"));
    // Both trail bytes end up as 0x61, so only the lead bytes 0xB0 and 0xD0 differ. This rules out
    // a digest that matches above merely because lead bytes are ignored.
    EXPECT_NE(text::passwordDigest("\xB0\x41"), text::passwordDigest("\xD0\x61"));
    // Bytes outside A..Z are kept: a lead byte in 0xC1..0xDA is not lowered.
    EXPECT_NE(text::passwordDigest("\xC1\xA1"), text::passwordDigest("\xE1\xA1"));
    // High bytes in the password must still give 32 lower-case hex digits, the form in which
    // digests are compared.
    const std::string d = text::passwordDigest("\xD5\xC5");
    EXPECT_EQ(d.size(), 32u);
    EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Gbk, RoundTripOfValidText) {
    // Mixes character widths on purpose: the euro sign is the single byte 0x80, the ideographic
    // comma the pair 0xA1 0xA2, and the letters are ASCII.
    const QString s = QString::fromUtf8("张三 abc 123 €、");
    auto bytes = text::toGbk(s);
    // ASSERT rather than EXPECT, because the optional is dereferenced next.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("\xD5\xC5\xC8\xFD abc 123 \x80\xA1\xA2"));
    EXPECT_EQ(text::fromGbk(*bytes), s);
}

TEST(Gbk, SingleBytesBelow0x80AreAscii) {
    std::string all;
    QString expected;
    // Starts at 0, so the string begins with a zero byte and the decoder has to go by length, not
    // by a terminator.
    for (int b = 0; b < 0x80; ++b) {
        all += static_cast<char>(b);
        expected += QChar(b);
    }
    EXPECT_EQ(text::fromGbk(all), expected);
    // A pair right after 0x7F must still be read as one character, U+5F20.
    EXPECT_EQ(text::fromGbk(all + "\xD5\xC5"), expected + QChar(0x5F20));
}

TEST(Gbk, DecodingNeverFailsAndKeepsTrailingHalfCharacter) {
    // "张" then a lone lead byte: the half character shows, it is not held back.
    const QString s = text::fromGbk(std::string_view("\xD5\xC5\xB1", 3));
    // Ends the test on a wrong size, before at() reads past the end.
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s.at(0), QChar(0x5F20));
    EXPECT_EQ(s.at(1), QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(text::fromGbk(std::string_view("\xFF", 1)).size(), 1);
    EXPECT_TRUE(text::fromGbk(std::string_view()).isEmpty());
}

// Bytes that name no character show as U+FFFD, never as an invisible
// private-use character; the user-defined areas are characters of the code
// page and keep their private-use form; an unchanged field still writes back
// exactly the stored bytes.
TEST(Gbk, BytesThatNameNoCharacterShowAsReplacementCharacters) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string shown;
    };
    // A bad second byte is not swallowed with its lead byte but decoded on its own: 0x81 0x7F
    // gives U+FFFD and then 0x7F. The user-defined areas run on from each other: AA to AF are 6
    // rows of 94 cells, 564 in all, so AFFE is U+E000 + 563 = U+E233 and F8A1 follows at U+E234.
    // The literal "a\xFF" "b" is split because a hex escape would otherwise take the b as a
    // further digit.
    const Case cases[] = {
        {"lone 0xFF", "\xFF", u"\uFFFD"},
        {"0xFF between letters", "a\xFF" "b", u"a\uFFFDb"},
        {"two 0xFF", "\xFF\xFF", u"\uFFFD\uFFFD"},
        {"0xFF after a lead byte", "\x81\xFF", u"\uFFFD\uFFFD"},
        {"0xFF before ascii", "\xFF\x40", u"\uFFFD@"},
        {"a name of ff fe 80", "\xFF\xFE\x80", u"\uFFFD\uE844"},
        {"euro sign stays", "\x80", u"\u20AC"},
        {"user-defined area AAA1", "\xAA\xA1", u"\uE000"},
        {"user-defined area AFFE", "\xAF\xFE", u"\uE233"},
        {"user-defined area F8A1", "\xF8\xA1", u"\uE234"},
        {"user-defined area FEFE", "\xFE\xFE", u"\uE4C5"},
        {"user-defined area A140", "\xA1\x40", u"\uE4C6"},
        {"user-defined area A7A0", "\xA7\xA0", u"\uE765"},
        {"bad second byte", "\x81\x7F", u"\uFFFD\x7F"},
        {"half character at the end", "\xD5\xC5\xB1", u"\u5F20\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString expected = QString::fromStdU16String(c.shown);
        EXPECT_EQ(text::fromGbk(c.bytes), expected);
        // LoadedText keeps the original bytes beside the shown text, so text handed back unchanged
        // returns them even where several byte strings look alike, as 0xFF and a lone lead byte
        // do.
        const text::LoadedText loaded(c.bytes);
        EXPECT_EQ(loaded.Shown(), expected);
        EXPECT_EQ(loaded.BytesFor(loaded.Shown()), c.bytes);
        // Written anew, a replacement character has no bytes; a
        // user-defined character keeps its own.
        const std::optional<std::string> typed = text::toGbk(expected);
        // U+FFFD stands for bytes that are lost in the shown text, so encoding must fail rather
        // than invent some.
        if (expected.contains(QChar(QChar::ReplacementCharacter))) {
            EXPECT_FALSE(typed);
        } else {
            EXPECT_EQ(typed, c.bytes);
        }
    }
}

TEST(Gbk, TextWithoutCodePage936FormIsReported) {
    EXPECT_FALSE(text::toGbk(QString::fromUtf8("a😀")));
    EXPECT_FALSE(text::toGbk(QString::fromUtf8("\xE0\xB8\x81")));  // Thai
    // Empty text is a success with no bytes, distinct from the empty optional that reports
    // failure.
    EXPECT_TRUE(text::toGbk(QString()));
}

TEST(LoadedText, UnchangedFieldKeepsItsBytesChangedFieldIsEncoded) {
    // Holds a valid pair, 0xFF, the euro byte and a lone lead byte, so encoding the shown text
    // afresh could not restore it.
    const std::string invalid("\xD5\xC5\xFF\x80\xB1", 5);
    text::LoadedText loaded(invalid);
    EXPECT_EQ(loaded.BytesFor(loaded.Shown()), invalid);
    EXPECT_EQ(loaded.BytesFor(QString::fromUtf8("李")), std::string("\xC0\xEE"));
    // A changed text is encoded anew and can fail; the caller gets no bytes, not the old ones.
    EXPECT_FALSE(loaded.BytesFor(QString::fromUtf8("😀")));
    text::LoadedText none;
    EXPECT_EQ(none.BytesFor(QString()), std::string());
    // A field that shows the stored bytes in a form of its own.
    text::LoadedText number("2147483648", QStringLiteral("0"));
    // 2147483648 is one more than a signed 32-bit integer holds, and the field shows "0" for it.
    // Handing back "0" counts as unchanged and returns the stored digits, while "12" differs from
    // what was shown and is encoded.
    EXPECT_EQ(number.Shown(), QStringLiteral("0"));
    EXPECT_EQ(number.BytesFor(QStringLiteral("0")), std::string("2147483648"));
    EXPECT_EQ(number.BytesFor(QStringLiteral("12")), std::string("12"));
}

TEST(LocaleFormats, FormatsAndParsesWithTheGivenFormats) {
    text::LocaleFormats f("yyyy/M/d", "HH:mm:ss");
    db::DateTime v;
    v.year = 2009; v.month = 12; v.day = 7; v.hour = 10; v.minute = 20; v.second = 30;
    EXPECT_EQ(f.ShortDate(v), "2009/12/7");
    EXPECT_EQ(f.LongTime(v), "10:20:30");
    auto date = f.Parse("2009/12/7");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->day, 7);
    // A date without a time parses as midnight.
    EXPECT_EQ(date->hour, 0);
    auto both = f.Parse("2009/12/7 10:20:30");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->minute, 20);
    // Neither the order nor the separator fits yyyy/M/d, and no other pattern is tried for it.
    EXPECT_FALSE(f.Parse("7-12-2009"));
    // Years outside 1 to 9999 are no dates of the program's.
    EXPECT_FALSE(f.Parse("-0908/11/7"));
    EXPECT_FALSE(f.Parse("-0908/11/7 10:20:30"));
    EXPECT_FALSE(f.Parse("0/1/1"));
}

TEST(LocaleFormats, TimeZoneFieldsAreTakenOutOfTimeFormats) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // Brackets around the zone and the space left beside it go too, so "Aph:mm:ss [t]" becomes
    // "Aph:mm:ss". Quoted text has to be skipped while looking for t: 'at' stays although it
    // contains one, and the doubled quote in 'o''clock' does not end the quoting.
    const Case cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},
        {"t HH:mm:ss", "HH:mm:ss"},
        {"Aph:mm:ss [t]", "Aph:mm:ss"},
        {"H:mm:ss (t)", "H:mm:ss"},
        {"HH:mm:ss tttt", "HH:mm:ss"},
        {"h:mm:ss 'at' t", "h:mm:ss 'at'"},
        {"HH 'o''clock' mm:ss", "HH 'o''clock' mm:ss"},  // no zone: untouched
        {"HH:mm:ss 'tt'", "HH:mm:ss 'tt'"},              // quoted t is a letter
        {"HH:mm:ss", "HH:mm:ss"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::LocaleFormats::WithoutTimeZone(QString::fromUtf8(c.format)), QString::fromUtf8(c.expected))
            << c.format;
    }
}

TEST(LocaleFormats, LongTimeHasSecondsAndNoZoneInEveryLocale) {
    // A moment whose zone has a name in every locale.
    const QDateTime moment(QDate(2026, 12, 17), QTime(4, 12, 52), QTimeZone::utc());
    // Runs through the locales Qt knows, so one with an unusual long time format is caught without
    // being listed here.
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString format = text::LocaleFormats::LongTimeFormatOf(locale);
        const QString zone = locale.toString(moment, QStringLiteral("t"));
        const QString shown = locale.toString(moment.time(), format);
        SCOPED_TRACE(locale.name().toStdString() + " " + format.toStdString());
        EXPECT_TRUE(format.contains(QLatin1Char('s')));
        // An empty zone would be "contained" in any text and make the next check fail for the
        // wrong reason.
        ASSERT_FALSE(zone.isEmpty());
        EXPECT_FALSE(shown.contains(zone)) << shown.toStdString();
        // Removing a zone from either end must not leave its space behind.
        EXPECT_EQ(shown, shown.trimmed());
    }
}

TEST(LocaleFormats, DateAndTimeTextOfTheCAndChineseLocales) {
    const db::DateTime moment{2026, 12, 17, 4, 12, 52, 0};
    struct Case {
        QLocale locale;
        std::string date;
        std::string time;
    };
    // The C locale's date contains spaces itself, so reading "17 Dec 2026 04:12:52" back cannot
    // simply split at the first space.
    const Case cases[] = {
        {QLocale::c(), "17 Dec 2026", "04:12:52"},
        {QLocale(QLocale::Chinese, QLocale::China), "2026/12/17", "04:12:52"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const text::LocaleFormats f(c.locale.dateFormat(QLocale::ShortFormat),
                                    text::LocaleFormats::LongTimeFormatOf(c.locale), c.locale);
        EXPECT_EQ(f.ShortDate(moment), c.date);
        EXPECT_EQ(f.LongTime(moment), c.time);
        // What the program writes it reads back.
        const auto back = f.Parse(c.date + " " + c.time);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->hour, 4);
        EXPECT_EQ(back->second, 52);
}
}

// Whatever digits and marks the locale uses, the program writes what code
// page 936 holds, in the locale's own pattern, and reads it back.
TEST(LocaleFormats, WritesLatinDigitsInTheLocalesPatternAndReadsThemBack) {
    // Day 17 cannot pass for a month, hour 13 tells 24-hour from 12-hour patterns, and the
    // one-digit minute and second show whether zeros are padded.
    const QDate date(2026, 12, 17);
    const QTime time(13, 4, 5);
    struct Case {
        const char* what;
        QLocale locale;
        QString datePattern, timePattern;
        QString date, time;
    };
    // The fallback applies to each pattern separately: the Thai case keeps its own d/M/yyyy date,
    // and only its time changes to the fixed pattern, which also brings the seconds that the
    // locale's pattern lacks.
    const Case cases[] = {
        // Arabic-Indic digits and right-to-left marks in the pattern (U+200F).
        {"ar_EG", QLocale(QLocale::Arabic, QLocale::Egypt), QStringLiteral("d\u200F/M\u200F/yyyy"),
         QStringLiteral("H:mm:ss"), QStringLiteral("17/12/2026"), QStringLiteral("13:04:05")},
        // A day period with no code page 936 form: the C locale's words.
        {"ar_EG 12-hour", QLocale(QLocale::Arabic, QLocale::Egypt), QStringLiteral("yyyy/M/d"),
         QStringLiteral("h:mm:ss AP"), QStringLiteral("2026/12/17"), QStringLiteral("1:04:05 PM")},
        {"fa_IR", QLocale(QLocale::Persian, QLocale::Iran), QStringLiteral("yyyy/M/d"), QStringLiteral("H:mm:ss"),
         QStringLiteral("2026/12/17"), QStringLiteral("13:04:05")},
        // Words of the pattern itself that code page 936 cannot hold: a fixed pattern.
        {"th_TH", QLocale(QLocale::Thai, QLocale::Thailand), QStringLiteral("d/M/yyyy"),
         QStringLiteral("H \u0E19\u0E32\u0E2C\u0E34\u0E01\u0E32 mm"), QStringLiteral("17/12/2026"),
         QStringLiteral("13:04:05")},
        {"mr_IN", QLocale(QLocale::Marathi, QLocale::India), QStringLiteral("d-M-yyyy"), QStringLiteral("H:mm:ss"),
         QStringLiteral("17-12-2026"), QStringLiteral("13:04:05")},
        // Words code page 936 holds stay the locale's own.
        {"zh_CN", QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("yyyy/M/d"),
         QStringLiteral("AP h:mm:ss"), QStringLiteral("2026/12/17"), QStringLiteral("下午 1:04:05")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const text::LocaleFormats f(c.datePattern, c.timePattern, c.locale);
        EXPECT_EQ(f.FormatDate(date), c.date);
        // FormatDate and FormatTime return Unicode text; ShortDate and LongTime below must give
        // the same text as code page 936 bytes.
        EXPECT_EQ(f.FormatTime(time), c.time);
        db::DateTime v;
        v.year = 2026; v.month = 12; v.day = 17; v.hour = 13; v.minute = 4; v.second = 5;
        const std::string written = f.ShortDate(v);
        EXPECT_EQ(written, text::gbk(c.date));
        EXPECT_EQ(f.LongTime(v), text::gbk(c.time));
        const auto back = f.Parse(written);
        ASSERT_TRUE(back);
        EXPECT_EQ(QDate(back->year, back->month, back->day), date);
        const auto both = f.Parse(written + " " + f.LongTime(v));
        ASSERT_TRUE(both);
        // For the 12-hour cases this holds only if the day period is read too: "1:04:05 PM" has to
        // come back as 13:04:05, not 01:04:05.
        EXPECT_EQ(QTime(both->hour, both->minute, both->second), time);
    }
}

TEST(LocaleFormats, TheFixedPatternIsReadOnlyWhereItIsWritten) {
    // The first pattern can be written in code page 936, so 2009-12-07 is refused. The second
    // contains a Thai letter, dates are therefore written in the fixed pattern, and the same text
    // is accepted.
    EXPECT_FALSE(text::LocaleFormats("yyyy/M/d", "HH:mm:ss").Parse("2009-12-07"));
    EXPECT_TRUE(text::LocaleFormats(QStringLiteral("d \u0E1B yyyy"), "HH:mm:ss").Parse("2009-12-07"));
}

TEST(LocaleFormats, TheSystemLocaleNeverWritesWhatCodePage936CannotHold) {
    const QLocale locales[] = {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Arabic, QLocale::SaudiArabia),
                               QLocale(QLocale::Persian, QLocale::Iran),  QLocale(QLocale::Bengali, QLocale::Bangladesh),
                               QLocale(QLocale::Hebrew, QLocale::Israel), QLocale(QLocale::Thai, QLocale::Thailand),
                               QLocale(QLocale::Burmese, QLocale::Myanmar)};
    // The patterns come straight from Qt's locale data and may differ between Qt releases, so the
    // checks ask only for storable text, not for exact strings.
    for (const QLocale& locale : locales) {
        const text::LocaleFormats f(locale.dateFormat(QLocale::ShortFormat), locale.timeFormat(QLocale::LongFormat),
                                    locale);
        const QString date = f.FormatDate(QDate(2026, 12, 17));
        const QString time = f.FormatTime(QTime(13, 4, 5));
        EXPECT_TRUE(text::toGbk(date)) << locale.name().toStdString() << ": " << date.toStdString();
        EXPECT_TRUE(text::toGbk(time)) << locale.name().toStdString() << ": " << time.toStdString();
        // The month is the only 12 in this date, so finding it in ASCII shows that the locale's
        // own digits were replaced.
        EXPECT_TRUE(date.contains(QStringLiteral("12"))) << locale.name().toStdString() << ": " << date.toStdString();
    }
}

}  // namespace

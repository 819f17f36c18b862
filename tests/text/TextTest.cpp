#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "text/Gbk.h"
#include "text/LocaleFormats.h"
#include "text/PasswordDigest.h"

namespace {

TEST(PasswordDigest, KnownVectors) {
    struct Case { std::string password; std::string digest; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        // Capitals are lowered before hashing, so they log in like small letters.
        {"ABC", "900150983cd24fb0d6963f7d28e17f72"},
        {"aBc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::PasswordDigest(c.password), c.digest) << c.password;
}

TEST(PasswordDigest, LowersSecondByteOfDoubleByteCharacter) {
    // 0xB0 0x41 is a double-byte character whose trail byte is "A": it hashes as 0xB0 0x61.
    EXPECT_EQ(text::PasswordDigest("\xB0\x41"), text::PasswordDigest("\xB0\x61"));
    EXPECT_NE(text::PasswordDigest("\xB0\x41"), text::PasswordDigest("\xD0\x61"));
    // Bytes outside A..Z are kept: a lead byte in 0xC1..0xDA is not lowered.
    EXPECT_NE(text::PasswordDigest("\xC1\xA1"), text::PasswordDigest("\xE1\xA1"));
    const std::string d = text::PasswordDigest("\xD5\xC5");
    EXPECT_EQ(d.size(), 32u);
    EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Gbk, RoundTripOfValidText) {
    const QString s = QString::fromUtf8("张三 abc 123 €、");
    auto bytes = text::ToGbk(s);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("\xD5\xC5\xC8\xFD abc 123 \x80\xA1\xA2"));
    EXPECT_EQ(text::FromGbk(*bytes), s);
}

TEST(Gbk, DecodingNeverFailsAndKeepsTrailingHalfCharacter) {
    // "张" then a lone lead byte: the half character shows, it is not held back.
    const QString s = text::FromGbk(std::string_view("\xD5\xC5\xB1", 3));
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s.at(0), QChar(0x5F20));
    EXPECT_EQ(s.at(1), QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(text::FromGbk(std::string_view("\xFF", 1)).size(), 1);
    EXPECT_TRUE(text::FromGbk(std::string_view()).isEmpty());
}

TEST(Gbk, TextWithoutCodePage936FormIsReported) {
    EXPECT_FALSE(text::ToGbk(QString::fromUtf8("a😀")));
    EXPECT_FALSE(text::ToGbk(QString::fromUtf8("\xE0\xB8\x81")));  // Thai
    EXPECT_TRUE(text::ToGbk(QString()));
}

TEST(LoadedText, UnchangedFieldKeepsItsBytesChangedFieldIsEncoded) {
    const std::string invalid("\xD5\xC5\xFF\x80\xB1", 5);
    text::LoadedText loaded(invalid);
    EXPECT_EQ(loaded.BytesFor(loaded.Shown()), invalid);
    EXPECT_EQ(loaded.BytesFor(QString::fromUtf8("李")), std::string("\xC0\xEE"));
    EXPECT_FALSE(loaded.BytesFor(QString::fromUtf8("😀")));
    text::LoadedText none;
    EXPECT_EQ(none.BytesFor(QString()), std::string());
    // A field that shows the stored bytes in a form of its own.
    text::LoadedText number("2147483648", QStringLiteral("0"));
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
    EXPECT_EQ(date->hour, 0);
    auto both = f.Parse("2009/12/7 10:20:30");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->minute, 20);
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
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString format = text::LocaleFormats::LongTimeFormatOf(locale);
        const QString zone = locale.toString(moment, QStringLiteral("t"));
        const QString shown = locale.toString(moment.time(), format);
        SCOPED_TRACE(locale.name().toStdString() + " " + format.toStdString());
        EXPECT_TRUE(format.contains(QLatin1Char('s')));
        ASSERT_FALSE(zone.isEmpty());
        EXPECT_FALSE(shown.contains(zone)) << shown.toStdString();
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

}  // namespace

// The character set of a text file: decided by a byte-order mark, by strict
// UTF-8, by strict GB18030, and otherwise put to the user. Every case of the
// table is either read right or asked about; none is read wrong.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>

#include "import/Charset.h"

namespace {

using importing::CharsetBasis;
using importing::detectCharset;

QByteArray encoded(const char* charset, const QString& text) {
    QStringEncoder encoder(charset);
    EXPECT_TRUE(encoder.isValid()) << charset;
    return encoder.encode(text);
}

// A customer list as people keep it: a header, a few rows, mostly ASCII.
const QString kFewNames = QStringLiteral(
    "Name,Phone,Email,City\r\n"
    "John Smith,5550101,john@example.com,Springfield\r\n"
    "Mary Jones,5550102,mary@example.com,Shelbyville\r\n"
    "王小明,13800138000,wang@example.com,Beijing\r\n"
    "Peter Brown,5550103,peter@example.com,Capital City\r\n"
    "李娜,13900139000,li@example.com,Shanghai\r\n"
    "Anna White,5550104,anna@example.com,Ogdenville\r\n");
const QString kChinese = QStringLiteral(
    "姓名,性别,电话,地址,备注\r\n"
    "张三,男,01012345678,北京市朝阳区建国路88号,老客户，每月来一次\r\n"
    "李四,女,02087654321,广州市天河区体育西路1号,喜欢喝茶\r\n"
    "王五,男,075512345678,深圳市南山区科技园,介绍了三位朋友\r\n");
// Four-byte characters of GB18030: CJK extension A and B, and a character
// of the supplementary planes beside ordinary ones.
const QString kFourByte = QStringLiteral("姓名,备注\r\n陈㐀,𠀀字\r\n赵钱孙,㵘和𪚥\r\n");
const QString kTraditional = QStringLiteral(
    "姓名,電話,地址,備註\r\n陳大文,0223456789,臺北市中正區重慶南路一段122號,老顧客，每個月來一次\r\n"
    "林美麗,0287654321,高雄市前鎮區中華五路789號,喜歡喝茶，介紹了三位朋友\r\n"
    "黃志明,0422334455,臺中市西屯區臺灣大道三段99號,希望下次來的時候有新的產品\r\n");

// `text` again and again, longer than the part of a file that is judged
// (256 KiB), which ends `into` bytes into one of the copies: inside a
// character when it ends there.
QByteArray pastTheSample(const QByteArray& text, int into) {
    const qsizetype before = 256 * 1024 - into;
    return QByteArray(before % text.size(), 'a') + text.repeated(before / text.size() + 3);
}

struct Case {
    const char* what;
    QByteArray bytes;
    QString text;           // what the file says; empty: not checked
    const char* expected;   // the charset when sure; nullptr: must be asked
    int bom = 0;
};

std::vector<Case> cases() {
    return {
        {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBF") + kChinese.toUtf8(), kChinese, "UTF-8", 3},
        {"UTF-16LE with a byte-order mark", QByteArray("\xFF\xFE") + encoded("UTF-16LE", kChinese), kChinese,
         "UTF-16LE", 2},
        {"UTF-16BE with a byte-order mark", QByteArray("\xFE\xFF") + encoded("UTF-16BE", kChinese), kChinese,
         "UTF-16BE", 2},
        {"GB18030 with its byte-order mark", QByteArray("\x84\x31\x95\x33") + encoded("GB18030", kChinese), kChinese,
         "GB18030", 4},
        {"ASCII only", QByteArray("Name,Phone\r\nJohn,555\r\n"), QStringLiteral("Name,Phone\r\nJohn,555\r\n"),
         "UTF-8"},
        {"UTF-8 Chinese without a mark", kChinese.toUtf8(), kChinese, "UTF-8"},
        {"UTF-8, mostly ASCII with a few Chinese names", kFewNames.toUtf8(), kFewNames, "UTF-8"},
        {"GBK, mostly ASCII with a few Chinese names", encoded("GB18030", kFewNames), kFewNames, "GB18030"},
        {"GBK Chinese", encoded("GB18030", kChinese), kChinese, "GB18030"},
        {"GB18030 with four-byte characters", encoded("GB18030", kFourByte), kFourByte, "GB18030"},
        {"Big5 (valid GBK bytes, other characters)", encoded("Big5", kTraditional), {}, nullptr},
        {"GBK bytes that are also valid UTF-8", QByteArray("name\r\n") + encoded("GB18030", QStringLiteral("郑志")) + "\r\n",
         {}, nullptr},
        {"windows-1252", encoded("windows-1252", QStringLiteral("Name\r\nJosé Müller\r\nFrançois\r\n")), {}, nullptr},
        {"UTF-16LE without a mark", encoded("UTF-16LE", kChinese), {}, nullptr},
        {"UTF-8, judged part ending 1 byte into a character", pastTheSample(kChinese.toUtf8(), 11), {}, "UTF-8"},
        {"UTF-8, judged part ending 2 bytes into a character", pastTheSample(kChinese.toUtf8(), 12), {}, "UTF-8"},
        {"GBK, judged part ending 1 byte into a character", pastTheSample(encoded("GB18030", kChinese), 13), {},
         "GB18030"},
        {"GB18030, judged part ending 3 bytes into a four-byte character",
         pastTheSample(encoded("GB18030", kFourByte), 16), {}, "GB18030"},
    };
}

TEST(Charset, EveryCaseIsReadRightOrAskedAbout) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const importing::CharsetChoice choice = detectCharset(c.bytes);
        if (!c.expected) {
            EXPECT_FALSE(choice.sure()) << choice.name.constData();
            continue;
        }
        ASSERT_TRUE(choice.sure()) << choice.name.constData();
        EXPECT_EQ(choice.name, QByteArray(c.expected));
        EXPECT_EQ(choice.bomBytes, c.bom);
        if (c.text.isEmpty()) continue;
        QStringDecoder decoder(choice.name.constData());
        EXPECT_EQ(decoder.decode(c.bytes.mid(choice.bomBytes)), c.text);
    }
}

TEST(Charset, StrictChecksRefuseBrokenAndOverlongSequences) {
    struct Bytes {
        QByteArray bytes;
        bool utf8;
        bool gb18030;
    };
    const std::vector<Bytes> table = {
        {QByteArray("abc"), true, true},
        {QByteArray("\xE4\xB8\xAD"), true, false},          // 中 in UTF-8: a GBK pair and a lone lead byte
        {QByteArray("\xC0\x80"), false, true},              // overlong NUL; a GBK pair
        {QByteArray("\xED\xA0\x80"), false, false},         // a surrogate; 0x80 leads nothing in GBK
        {QByteArray("\xE4\xB8"), false, true},              // cut off
        {QByteArray("\xD6\xA3"), true, true},               // 郑 in GBK, U+05A3 in UTF-8
        {QByteArray("\xD6\xD0"), false, true},              // 中 in GBK
        {QByteArray("\x81\x30\x81\x30"), false, true},      // the first four-byte character
        {QByteArray("\x84\x31\xA5\x30"), false, false},     // beyond the BMP range
        {QByteArray("\x90\x30\x81\x30"), false, true},      // U+10000
        {QByteArray("\xFF\x41"), false, false},
        {QByteArray("\x81"), false, false},                 // a lead byte at the end
        {QByteArray("\xE0\x9F\xBF"), false, false},         // overlong three-byte form
        {QByteArray("\xF4\x90\x80\x80"), false, false},     // above U+10FFFF
        {QByteArray("\xF0\x9F\x98\x80" "a"), true, true},      // an emoji, then ASCII; two GBK pairs
    };
    for (const Bytes& b : table) {
        SCOPED_TRACE(b.bytes.toHex().constData());
        importing::Utf8Validator utf8;
        utf8.feed(b.bytes.constData(), b.bytes.size());
        importing::Gb18030Validator gb;
        gb.feed(b.bytes.constData(), b.bytes.size());
        EXPECT_EQ(utf8.valid(), b.utf8);
        EXPECT_EQ(gb.valid(), b.gb18030);
        // The same bytes a piece of one byte at a time.
        importing::Utf8Validator utf8Bytewise;
        importing::Gb18030Validator gbBytewise;
        for (const char c : b.bytes) {
            utf8Bytewise.feed(&c, 1);
            gbBytewise.feed(&c, 1);
        }
        EXPECT_EQ(utf8Bytewise.valid(), b.utf8);
        EXPECT_EQ(gbBytewise.valid(), b.gb18030);
    }
}

TEST(Charset, APieceBoundaryInsideACharacterDoesNotMatter) {
    const QByteArray bytes = QByteArray(64 * 1024 - 1, 'a') + kChinese.toUtf8();
    const auto choice = detectCharset(bytes);
    EXPECT_EQ(choice.name, QByteArray("UTF-8"));
    EXPECT_TRUE(choice.sure());
}

}  // namespace

#pragma once
// Which character set a text file to be imported is written in. Chinese files
// come as UTF-8 (with or without a byte-order mark), as GBK/GB18030 from
// Windows programs, now and then as UTF-16 or Big5. The order of evidence:
// a byte-order mark decides; then bytes that are strict UTF-8 throughout;
// then bytes that are strict GB18030 throughout; then a statistical guess.
// Only the first three are ever "sure": a guess, or two strict readings that
// both fit, is put to the user with the preview instead of being taken.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace importing {

enum class CharsetBasis {
    ByteOrderMark,  // the file says so itself
    Ascii,          // nothing but ASCII: every choice reads it the same
    StrictUtf8,     // valid UTF-8 throughout, and what it says looks like text
    StrictGb18030,  // valid GB18030 throughout (and not UTF-8), and looks like text
    Guess,          // a statistical guess, or two readings that both fit: to be confirmed
    Chosen,         // chosen by the user
};

struct CharsetChoice {
    QByteArray name;        // as the converters know it: "UTF-8", "GB18030", "UTF-16LE", "Big5", ...
    CharsetBasis basis = CharsetBasis::Guess;
    int bomBytes = 0;       // the byte-order mark to skip before the text
    bool sure() const { return basis != CharsetBasis::Guess; }
};

// Reads the device from its start to its end (it must be readable and, for
// the reading that follows, seekable) and leaves it at the start again.
CharsetChoice detectCharset(QIODevice& device);
CharsetChoice detectCharset(const QByteArray& bytes);

// The character sets the user can choose from in the preview, most likely first.
QStringList charsetNames();
// A name of charsetNames() (or any name the converters know) as a choice made
// by the user: sure, with its byte-order mark counted when the file has one.
CharsetChoice chosenCharset(const QByteArray& name, const QByteArray& head);

// Strict structure checks over a whole text; a sequence cut off at the end is
// invalid. Exposed for the tests.
class Utf8Validator {
public:
    void feed(const char* data, qsizetype size);
    bool valid() const { return !bad_ && need_ == 0; }
    bool sawNonAscii() const { return nonAscii_; }

private:
    int need_ = 0;
    unsigned char lowest_ = 0x80;  // bounds of the next continuation byte
    unsigned char highest_ = 0xBF;
    bool bad_ = false;
    bool nonAscii_ = false;
};

class Gb18030Validator {
public:
    void feed(const char* data, qsizetype size);
    bool valid() const { return !bad_ && have_ == 0; }

private:
    unsigned char pending_[4] = {};
    int have_ = 0;
    bool bad_ = false;
};

}  // namespace importing

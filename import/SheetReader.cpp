#include "import/SheetReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "import/ExpatParser.h"
#include "import/ImportTexts.h"

namespace importing {

// expat's callbacks handed on to the rows.
struct SheetReader::Expat {
    explicit Expat(SheetRows& to) : rows(to), parser(this) {}

    SheetRows& rows;
    bool damaged = false;  // found inside a callback, which must not throw
    ExpatParser parser;

    static void XMLCALL started(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& e = *static_cast<Expat*>(data);
        e.rows.started(name, [attributes](std::string_view wanted) -> std::optional<std::string_view> {
            for (int i = 0; attributes[i]; i += 2) {
                if (localName(attributes[i]) == wanted) return std::string_view(attributes[i + 1]);
            }
            return std::nullopt;
        });
    }
    static void XMLCALL ended(void* data, const XML_Char* name) {
        auto& e = *static_cast<Expat*>(data);
        if (!e.rows.ended(name)) {
            e.damaged = true;
            XML_StopParser(e.parser, XML_FALSE);
        }
    }
    static void XMLCALL characters(void* data, const XML_Char* text, int length) {
        static_cast<Expat*>(data)->rows.text(std::string_view(text, static_cast<std::size_t>(length)));
    }
};

SheetReader::SheetReader(SheetInput& input, const StringTable& shared, const std::vector<NumberFormat>& styles,
                         bool date1904, bool scan)
    : input_(input), rows_(shared, styles, date1904), scanner_(rows_), scanning_(scan) {
    if (!scanning_) expat_ = std::make_unique<Expat>(rows_);
}

SheetReader::~SheetReader() = default;

bool SheetReader::next(ByteRow& out, qint64& number) {
    for (;;) {
        if (rows_.take(out, number)) {
            if (passOver_ > 0) {
                --passOver_;
                continue;
            }
            ++given_;
            return true;
        }
        if (atEnd_) return false;
        if (scanning_) scanPiece();
        else parsePiece();
    }
}

std::size_t SheetReader::read(char* into, std::size_t room) {
    const std::size_t n = input_.read(into, room);
    position_ += n;
    furthest_ = std::max(furthest_, position_);
    return n;
}

void SheetReader::scanPiece() {
    if (buffer_.size() < kept_ + kPiece) buffer_.resize(kept_ + kPiece);
    const std::size_t n = read(buffer_.data() + kept_, kPiece);
    if (n != 0 && kept_ + n < scanAt_) {
        // A long element cut off: scanned again once twice as much of it is here.
        kept_ += n;
        return;
    }
    std::size_t consumed = 0;
    switch (scanner_.scan(buffer_.data(), kept_ + n, n == 0, consumed)) {
        case SheetScanner::Result::GiveUp:
            fallBack();
            return;
        case SheetScanner::Result::End:
            atEnd_ = true;
            kept_ = 0;
            return;
        case SheetScanner::Result::More:
            kept_ += n - consumed;
            std::memmove(buffer_.data(), buffer_.data() + consumed, kept_);
            scanAt_ = kept_ > 64 ? 2 * kept_ : 0;
            return;
    }
}

void SheetReader::fallBack() {
    // The rows already handed out come again from expat and are passed over;
    // those completed and not yet taken are read again.
    rows_.reset();
    passOver_ = given_;
    scanning_ = false;
    kept_ = 0;
    input_.rewind();
    position_ = 0;
    expat_ = std::make_unique<Expat>(rows_);
}

void SheetReader::parsePiece() {
    if (buffer_.size() < kPiece) buffer_.resize(kPiece);
    const std::size_t n = read(buffer_.data(), kPiece);
    const bool last = n == 0;
    if (XML_Parse(expat_->parser, buffer_.data(), static_cast<int>(n), last) != XML_STATUS_OK || expat_->damaged)
        throw ImportError(texts::kDamagedWorkbook);
    if (last) atEnd_ = true;
}

}  // namespace importing

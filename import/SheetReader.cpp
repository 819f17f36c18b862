/*
 * Turns a worksheet's XML into rows on demand: next() hands out a waiting row and reads another
 * piece only when none waits. Scanner and expat both fill the same rows_, so rows are taken alike
 * from either. The change from scanner to expat happens at most once.
 */
#include "import/SheetReader.h"

#include <algorithm>

#include "import/ExpatParser.h"
#include "import/ImportTexts.h"

namespace importing {

struct SheetReader::Expat : ExpatElements<SheetRows> {
    using ExpatElements::ExpatElements;
};

SheetReader::SheetReader(SheetInput& input, SharedStrings& shared, const std::vector<NumberFormat>& styles,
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
        // Tested only after take() fails, since the last piece may complete several rows.
        if (atEnd_) return false;
        if (scanning_) scanPiece();
        else parsePiece();
    }
}

std::size_t SheetReader::read(char* into, std::size_t room) {
    const std::size_t n = input_.read(into, room);
    position_ += n;
    // Stays at its highest while a rewound sheet is read again, so done() never goes backwards.
    furthest_ = std::max(furthest_, position_);
    return n;
}

void SheetReader::scanPiece() {
    switch (buffer_.scanNext(scanner_, [this](char* into, std::size_t room) { return read(into, room); })) {
        case SheetScanner<SheetRows>::Result::GiveUp:
            fallBack();
            return;
        case SheetScanner<SheetRows>::Result::End:
            atEnd_ = true;
            return;
        case SheetScanner<SheetRows>::Result::More:
            return;
    }
}

void SheetReader::fallBack() {
    // The rows already handed out come again from expat and are passed over;
    // those completed and not yet taken are read again.
    rows_.reset();
    // With 500 rows given, next() drops expat's first 500 and hands out the 501st.
    passOver_ = given_;
    scanning_ = false;
    input_.rewind();
    position_ = 0;
    expat_ = std::make_unique<Expat>(rows_);
}

void SheetReader::parsePiece() {
    char* piece = buffer_.room(kPiece);
    const std::size_t n = read(piece, kPiece);
    // An empty read is passed on as the final piece, which lets expat reject XML that stops
    // midway.
    if (!expat_->parse(piece, n, n == 0)) throw ImportError(texts::kDamagedWorkbook);
    if (n == 0) atEnd_ = true;
}

}  // namespace importing

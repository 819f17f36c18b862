/*
 * Puts the shared strings table together from XML elements: the text of an item gathers in
 * current_ and, when the item closes, is appended to one run of bytes whose end is noted. Reading
 * tries the fast scanner first and falls back to expat from the start of the part, with both
 * feeding the same element handlers.
 */
#include "import/StringItems.h"

#include <QByteArrayView>
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "import/ExpatParser.h"
#include "import/ImportTexts.h"
#include "import/SheetReader.h"
#include "import/SheetScanner.h"

namespace importing {

void StringItems::reserve(std::optional<std::string_view> uniqueCount) {
    // The table says how many strings it holds. Each takes at least
    // "<si><t/></si>" of the part, and its text is never longer than it is
    // in the XML: room enough for all, without growing.
    const std::uint64_t strings = std::min<std::uint64_t>(
        uniqueCount ? QByteArrayView(uniqueCount->data(), static_cast<qsizetype>(uniqueCount->size())).trimmed().toULongLong()
                    : 0,
        xmlSize_ / 13);
    // With 1300 bytes of XML a claimed 1000000 strings is cut to 100, while a claimed 40 stands
    // and leaves 1300 - 520 = 780 bytes for text. An unknown size or an unreadable count reserves
    // nothing.
    table_.ends.reserve(strings);
    if (strings > 0) table_.bytes.reserve(xmlSize_ - strings * 13);
}

bool StringItems::ended(std::string_view name) {
    name = localName(name);
    if (name == "si") {
        appendShown(current_, table_.bytes);
        // Ends are kept in 32 bits, so the size is checked before the cast could wrap. An empty
        // item still adds an end, which keeps the later strings at their numbers.
        if (table_.bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        table_.ends.push_back(static_cast<std::uint32_t>(table_.bytes.size()));
        inItem_ = false;
    } else if (name == "rPh") {
        --phonetic_;
    } else if (name == "t") {
        inText_ = false;
    }
    return true;
}

void readSharedStrings(SheetInput& input, StringTable& table, std::uint64_t xmlSize, bool scan) {
    const auto read = [&](char* into, std::size_t room) { return input.read(into, room); };
    ScanBuffer buffer;
    bool done = false;
    if (scan) {
        StringItems items(table, xmlSize);
        SheetScanner<StringItems> scanner(items);
        for (;;) {
            const auto result = buffer.scanNext(scanner, read);
            if (result == SheetScanner<StringItems>::Result::End) done = true;
            if (result != SheetScanner<StringItems>::Result::More) break;
        }
        if (!done) {
            // Strings the scanner already added would otherwise stand in the table twice and shift
            // all numbers.
            table = StringTable{};
            input.rewind();
        }
    }
    if (!done) {
        StringItems items(table, xmlSize);
        ExpatElements<StringItems> expat(items);
        char* piece = buffer.room(ScanBuffer::kPiece);
        std::size_t n;
        do {
            n = input.read(piece, ScanBuffer::kPiece);
            // The empty last read is passed on as the final piece, which lets expat report a
            // document that breaks off.
            if (!expat.parse(piece, n, n == 0)) throw ImportError(texts::kDamagedWorkbook);
        } while (n > 0);
    }
    // Shrinking may copy the bytes, so up to a quarter of spare room is left alone.
    if (table.bytes.capacity() > table.bytes.size() + table.bytes.size() / 4) table.bytes.shrink_to_fit();
    table.ends.shrink_to_fit();
}

}  // namespace importing

// The worksheet reader's scanner against expat on any bytes, in pieces of
// any size: where expat reads the bytes, the scanner's rows are expat's;
// where expat refuses them, so does the reader, having handed out only rows
// expat hands out before it stops. The same bytes as a shared strings table:
// the same items, or refused by both.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "import/SheetReader.h"
#include "import/StringItems.h"

using fuzzing::Check;

namespace {

class Pieces : public importing::SheetInput {
public:
    Pieces(std::string_view xml, std::size_t piece) : xml_(xml), piece_(piece) {}
    std::size_t read(char* into, std::size_t room) override {
        const std::size_t n = std::min({room, piece_, xml_.size() - at_});
        std::copy_n(xml_.data() + at_, n, into);
        at_ += n;
        return n;
    }
    void rewind() override { at_ = 0; }

private:
    std::string_view xml_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

struct Outcome {
    std::vector<std::pair<qint64, importing::ByteRow>> rows;
    bool failed = false;
};

Outcome Read(std::string_view xml, std::size_t piece, bool scan) {
    static importing::StringTable shared = [] {
        importing::StringTable t;
        for (const std::string s : {"a", "_x0041_", "中"}) {
            t.bytes += s;
            t.ends.push_back(static_cast<std::uint32_t>(t.bytes.size()));
        }
        return t;
    }();
    static const std::vector<importing::NumberFormat> styles = {{}, importing::builtInFormat(2),
                                                                importing::builtInFormat(14)};
    Pieces input(xml, piece);
    importing::SheetReader reader(input, shared, styles, false, scan);
    Outcome out;
    importing::ByteRow row;
    qint64 number = 0;
    try {
        while (reader.next(row, number)) out.rows.emplace_back(number, row);
    } catch (const importing::ImportError&) {
        out.failed = true;
    }
    return out;
}

bool Same(const std::pair<qint64, importing::ByteRow>& a, const std::pair<qint64, importing::ByteRow>& b) {
    return a.first == b.first && a.second.bytes == b.second.bytes && a.second.ends == b.second.ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the size of the pieces.
    const std::size_t piece = data[0] % 64 + 1;
    const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    // expat in pieces of a byte hands out every row it completes before an error.
    const Outcome expected = Read(xml, 1, false);
    const Outcome got = Read(xml, piece, true);
    Check(got.failed == expected.failed, "the scanner refuses what expat refuses, and only that", xml);
    if (expected.failed) {
        Check(got.rows.size() <= expected.rows.size() &&
                  std::equal(got.rows.begin(), got.rows.end(), expected.rows.begin(), Same),
              "before an error only rows expat hands out", xml);
    } else {
        Check(got.rows.size() == expected.rows.size() &&
                  std::equal(got.rows.begin(), got.rows.end(), expected.rows.begin(), Same),
              "the rows expat reads", xml);
    }

    importing::StringTable byExpat, byScanner;
    bool expatRefused = false, scannerRefused = false;
    try {
        Pieces input(xml, piece);
        importing::readSharedStrings(input, byExpat, xml.size(), false);
    } catch (const importing::ImportError&) {
        expatRefused = true;
    }
    try {
        Pieces input(xml, piece);
        importing::readSharedStrings(input, byScanner, xml.size());
    } catch (const importing::ImportError&) {
        scannerRefused = true;
    }
    Check(expatRefused == scannerRefused, "a shared strings table refused by both or neither", xml);
    Check(expatRefused || (byExpat.bytes == byScanner.bytes && byExpat.ends == byScanner.ends),
          "the items expat reads", xml);
    return 0;
}

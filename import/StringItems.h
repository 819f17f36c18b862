#pragma once
// The items of a workbook's shared strings table put together from its
// elements, whoever reads the XML: the text of every <t> of each <si>,
// phonetic guides (<rPh>) left out, the "_xHHHH_" escapes resolved.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "import/SheetRows.h"

namespace importing {

class SheetInput;

class StringItems {
public:
    // `xmlSize`: the part's size unpacked, when known (0 otherwise).
    StringItems(StringTable& table, std::uint64_t xmlSize) : table_(table), xmlSize_(xmlSize) {}

    template <class Attribute>
    void started(std::string_view name, const Attribute& attribute) {
        name = localName(name);
        if (name == "sst") {
            reserve(attribute("uniqueCount"));
        } else if (name == "si") {
            inItem_ = true;
            current_.clear();
        } else if (name == "rPh") {
            ++phonetic_;
        } else if (name == "t") {
            inText_ = true;
        }
    }
    bool ended(std::string_view name);
    void text(std::string_view bytes) {
        if (capturing()) current_.append(bytes);
    }
    bool capturing() const { return inItem_ && inText_ && phonetic_ == 0; }

private:
    void reserve(std::optional<std::string_view> uniqueCount);

    StringTable& table_;
    const std::uint64_t xmlSize_;
    std::string current_;
    bool inItem_ = false;
    bool inText_ = false;
    int phonetic_ = 0;
};

// The table read from `input` (the scanner first, expat where the part is
// odd; `scan` false: expat alone). Throws ImportError when it is damaged.
void readSharedStrings(SheetInput& input, StringTable& table, std::uint64_t xmlSize, bool scan = true);

}  // namespace importing

#pragma once
// A fast reader of worksheet XML for the shapes spreadsheet programs write:
// elements with attributes (either quote, any order, names with at most one
// prefix), character data with the five predefined entities and numeric
// character references, an XML declaration at the start. It hands what it
// reads to `Elements` (SheetRows, SharedStrings) as the general XML parser
// does: started(name, attribute), ended(name), text(bytes), and capturing(),
// whether text given now is kept.
//
// It is strict: on anything outside that shape (comments, processing
// instructions, CDATA, a document type, a carriage return in text that
// matters, bytes that are not well-formed UTF-8, characters XML forbids, an
// unknown entity, a mismatched end tag, a truncated document) it gives up,
// and the sheet is read again by the general parser, which decides. What it
// accepts, the general parser accepts too and reads into the same rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace importing {

template <class Elements>
class SheetScanner {
public:
    explicit SheetScanner(Elements& elements) : elements_(elements) {}

    enum class Result {
        More,    // give the rest again with the bytes that follow it
        End,     // the document ended well
        GiveUp,  // not this reader's shape: read the sheet otherwise
    };
    // Reads `data`, the bytes that follow what was consumed before; `last`:
    // no more follow. `consumed` tells how many were used: the rest (an
    // element, an entity or a character cut off) must come again.
    Result scan(const char* data, std::size_t size, bool last, std::size_t& consumed);

    // The longest piece kept unconsumed: an element longer than this is left
    // to the general parser.
    static constexpr std::size_t kLongest = 64 * 1024;

private:
    // Other: not a shape the shortcut takes; read it element by element.
    enum class Step { Done, Short, Bad, Other };
    enum class Phase { Start, Prolog, Root, Epilog };
    struct Attribute {
        std::string_view name;
        std::string_view local;  // without its prefix
        std::string_view raw;  // as written, between its quotes
        bool plain;            // no entity, tab or line feed in it
    };

    Step declaration(const char*& p, const char* end);
    Step cell(const char*& p, const char* end);
    Step item(const char*& p, const char* end);
    Step startTag(const char*& p, const char* end);
    Step endTag(const char*& p, const char* end);
    Step text(const char*& p, const char* end, bool last);
    Step reference(const char*& p, const char* end, std::string& out);
    bool value(const Attribute& attribute, std::string& out);

    Elements& elements_;
    Phase phase_ = Phase::Start;
    std::string names_;  // the open elements' names, one after another
    std::vector<std::uint32_t> nameEnds_;
    std::vector<Attribute> attributes_;
    std::string decoded_[3];  // attribute values with entities resolved
    std::string entity_;
};

}  // namespace importing

#pragma once
// The rows of a worksheet put together from its elements, whoever reads the
// XML: <row> starts a row, <c> a cell (its place, type and style from its
// attributes), the text of <v> or of the <t>s of <is> is the cell's content
// (phonetic guides, <rPh>, left out), and a cell's end turns that content
// into the text the sheet shows. Elements are known by their names with any
// namespace prefix set aside. Completed rows wait in a ring until taken.
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/RowSource.h"
#include "import/XlsxReader.h"

namespace importing {

// The workbook's shared strings, as a sheet's cells name them by number.
class SharedStrings {
public:
    virtual ~SharedStrings() = default;
    // String `index`, as UTF-8, into `text`, which stays valid until the
    // next call; false when the table holds no such string. Throws
    // ImportError when the table turns out damaged.
    virtual bool lookUp(std::uint64_t index, std::string_view& text) = 0;
};

// The shared strings held whole: the texts one after another.
struct StringTable final : SharedStrings {
    std::string bytes;
    std::vector<std::uint32_t> ends;

    std::size_t size() const { return ends.size(); }
    std::string_view at(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(begin, ends[i] - begin);
    }
    bool lookUp(std::uint64_t index, std::string_view& text) override {
        if (index >= size()) return false;
        text = at(static_cast<std::size_t>(index));
        return true;
    }
};

// A text with the "_xHHHH_" escapes resolved, appended as UTF-8 (an escaped
// lone surrogate kept as such).
void appendShown(std::string_view utf8, std::string& out);

// A name without its namespace prefix.
inline std::string_view localName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

class SheetRows {
public:
    SheetRows(SharedStrings& shared, const std::vector<NumberFormat>& styles, bool date1904);

    // An element started. `attribute(name)` gives the value of the first
    // attribute with that name (prefix set aside), or nothing.
    template <class Attribute>
    void started(std::string_view name, const Attribute& attribute) {
        name = localName(name);
        if (name == "row") {
            startRow(attribute("r"));
        } else if (!inRow_) {
            return;
        } else if (name == "c") {
            startCell(attribute("r"), attribute("t"), attribute("s"));
        } else {
            startInner(name);
        }
    }
    // An element ended; false when the sheet is found damaged there (a
    // shared string that does not exist).
    bool ended(std::string_view name);

    // A whole <c> element at once, where it takes one (`takesWholeCell`):
    // its attributes, then nothing, the text of its <v>, or the text of the
    // one <t> of its <is>. The same as its elements one by one.
    enum class CellContent { None, Value, Inline };
    bool takesWholeCell() const { return !inCell_; }
    template <class Attribute>
    bool wholeCell(const Attribute& attribute, CellContent content, std::string_view text) {
        if (!inRow_) return true;
        startCell(attribute("r"), attribute("t"), attribute("s"));
        hasInline_ = content == CellContent::Inline;
        inCell_ = false;
        return finishCell(content == CellContent::Value ? text : std::string_view(), hasInline_ ? text : std::string_view());
    }
    // Character data, with its entities resolved.
    void text(std::string_view bytes) {
        if (capture_ != Capture::None && phonetic_ == 0) (capture_ == Capture::Value ? value_ : inlineText_).append(bytes);
    }
    // Whether text given now becomes part of a cell.
    bool capturing() const { return capture_ != Capture::None && phonetic_ == 0; }

    // The next completed row, moved out; false when none waits.
    bool take(ByteRow& out, qint64& number);
    // Back to the state before the sheet's first element, no rows waiting.
    void reset();

private:
    enum class Capture { None, Value, Inline };
    struct Row {
        qint64 number = 0;
        ByteRow cells;
    };
    struct Span {
        int column;
        std::uint32_t begin;
        std::uint32_t end;
    };

    void startRow(std::optional<std::string_view> r);
    void startCell(std::optional<std::string_view> r, std::optional<std::string_view> t, std::optional<std::string_view> s);
    void startInner(std::string_view name);
    bool finishCell(std::string_view value, std::string_view inlineText);
    void finishRow();

    SharedStrings& shared_;
    const std::vector<NumberFormat>& styles_;
    const bool date1904_;
    std::vector<bool> general_;  // by style: numbers shown as the General format shows them

    // The rows completed and not yet taken, rows_[first_] to rows_[count_ - 1];
    // their storage is handed back and forth, never freed.
    std::vector<Row> rows_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;

    Row row_;  // the row being read
    std::vector<Span> spans_;
    bool ordered_ = true;
    qint64 lastNumber_ = 0;
    bool inRow_ = false;
    bool inCell_ = false;
    int depth_ = 0;  // elements open inside the cell
    int column_ = -1;
    // The cell's type, as its t attribute names it.
    enum class Type { Number, Shared, Inline, Text, Boolean };
    Type type_ = Type::Number;
    static Type typeOf(std::string_view t);
    int style_ = 0;
    std::string value_;
    std::string inlineText_;
    bool hasInline_ = false;
    Capture capture_ = Capture::None;
    int captureDepth_ = 0;
    int phonetic_ = 0;
};

}  // namespace importing

#include "export/WorkbookWriter.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/Dataset.h"
#include "db/Field.h"
#include "db/ReplacedFile.h"
#include "text/Gbk.h"

namespace exporting {

// --- cell texts --------------------------------------------------------------

namespace {

// Code page 936 bytes to the UTF-8 a sheet cell holds. Invalid or truncated
// sequences and bytes that name no character become U+FFFD (a character cut
// off at the end too), as in the grid and the editor. Two things the
// writer library would otherwise get wrong are escaped the xlsx way: a NUL
// (the library takes C strings) becomes "_x0000_", and a literal "_xHHHH_" in
// the text gets its underscore escaped ("_x005F_") so a reader does not take
// it for an escape. One converter serves a whole export: its buffers are
// reused and pure ASCII skips the decoder.
class SheetText {
public:
    SheetText();
    // The cell text, NUL-terminated; valid until the next call.
    const char* Convert(std::string_view gbk);

private:
    template <class Unit>
    void Encode(const Unit* units, std::size_t count);

    QStringDecoder decoder_;
    std::string input_;
    std::vector<QChar> wide_;
    std::vector<char> out_;
};

constexpr char kNulEscape[] = "_x0000_";
constexpr char kUnderscoreEscape[] = "_x005F_";

template <class Unit>
bool IsHexDigit(Unit c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_xHHHH_" starting at units[i], which readers turn into one character.
template <class Unit>
bool StartsEscape(const Unit* units, std::size_t i, std::size_t count) {
    if (i + 7 > count || units[i + 1] != 'x' || units[i + 6] != '_') return false;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (!IsHexDigit(units[k])) return false;
    }
    return true;
}

}  // namespace

SheetText::SheetText() : decoder_("GBK", QStringConverter::Flag::Stateless) {}

template <class Unit>
void SheetText::Encode(const Unit* units, std::size_t count) {
    // At most seven bytes per unit (an escape); the buffer only ever grows.
    if (out_.size() < count * 7 + 1) out_.resize(count * 7 + 1);
    char* out = out_.data();
    const auto put = [&out](std::string_view s) {
        std::memcpy(out, s.data(), s.size());
        out += s.size();
    };
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
        if (c < 0x80) {
            if (c == 0) {
                put(kNulEscape);
            } else if (c == '_' && StartsEscape(units, i, count)) {
                put(kUnderscoreEscape);
            } else {
                *out++ = static_cast<char>(c);
            }
            continue;
        }
        if constexpr (sizeof(Unit) > 1) {
            char32_t code = text::shownCharacter(static_cast<char16_t>(c));
            if (c >= 0xD800 && c <= 0xDFFF) {
                // A pair becomes one character; a lone half has no UTF-8 form.
                const bool pair =
                    c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
                if (pair) {
                    code = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00);
                    ++i;
                } else {
                    code = 0xFFFD;
                }
            }
            if (code < 0x800) {
                *out++ = static_cast<char>(0xC0 | (code >> 6));
                *out++ = static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                *out++ = static_cast<char>(0xE0 | (code >> 12));
                *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (code & 0x3F));
            } else {
                *out++ = static_cast<char>(0xF0 | (code >> 18));
                *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (code & 0x3F));
            }
        }
    }
    *out = '\0';
}

const char* SheetText::Convert(std::string_view gbk) {
    bool wide = false;
    bool special = false;
    for (const char b : gbk) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x80) {
            wide = true;
            break;
        }
        special |= u == 0 || u == '_';
    }
    if (!wide && !special) {
        // Code page 936 leaves ASCII as it is: most cells take this way.
        if (out_.size() < gbk.size() + 1) out_.resize(gbk.size() + 1);
        if (!gbk.empty()) std::memcpy(out_.data(), gbk.data(), gbk.size());
        out_[gbk.size()] = '\0';
    } else if (!wide) {
        Encode(gbk.data(), gbk.size());
    } else {
        // The decoder drops a lead byte left at the end of its input instead of
        // showing it as U+FFFD. A line feed, which is never the second byte of
        // a character, behind the text makes it show; it is taken off again.
        input_.assign(gbk);
        input_ += '\n';
        const auto length = static_cast<qsizetype>(input_.size());
        const auto need = static_cast<std::size_t>(decoder_.requiredSpace(length));
        if (wide_.size() < need) wide_.resize(need);
        const QChar* begin = wide_.data();
        const QChar* end = decoder_.appendToBuffer(wide_.data(), QByteArrayView(input_.data(), length));
        if (end != begin && end[-1] == QLatin1Char('\n')) --end;
        Encode(reinterpret_cast<const char16_t*>(begin), static_cast<std::size_t>(end - begin));
    }
    return out_.data();
}

// --- the workbook ------------------------------------------------------------

namespace {

// Cells the format holds: 1,048,576 rows (the header included) by 16,384 columns.
constexpr long long kMaxRows = LXW_ROW_MAX;
constexpr int kMaxColumns = LXW_COL_MAX;
// Without ZIP64 a member of the package must stay under 4 GiB (a larger one
// fails the close, it is never cut short). A sheet that may come near that is
// written with ZIP64, which spreadsheet programs read as well.
constexpr unsigned long long kZip64Threshold = 3ULL << 30;
// What one cell costs in the sheet's XML beside its text, at most.
constexpr unsigned long long kCellMarkupBytes = 64;
// What a code page 936 byte grows to in UTF-8 and XML, allowing for a few escapes.
constexpr unsigned long long kTextGrowth = 3;

// The workbook being written; whatever is left when the export ends without
// success is dropped.
class PendingWorkbook {
public:
    ~PendingWorkbook() {
        if (workbook) lxw_workbook_free(workbook);
    }

    // Writes the package; the library frees the workbook either way.
    bool Close() {
        lxw_workbook* closing = workbook;
        workbook = nullptr;
        return workbook_close(closing) == LXW_NO_ERROR;
    }

    lxw_workbook* workbook = nullptr;
};

bool Ok(lxw_error error) { return error == LXW_NO_ERROR; }

}  // namespace

WorkbookResult WriteWorkbook(db::Dataset& query, const QString& path, const WorkbookProgress& progress) {
    try {
        // Written under a hidden name beside the target, which it replaces
        // only when complete.
        std::optional<db::ReplacedFile> replaced;
        try {
            replaced.emplace(QFile::encodeName(path).toStdString());
        } catch (const db::OwnFileError&) {
            return WorkbookResult::OwnFile;
        }
        PendingWorkbook pending;
        const QByteArray tempName = QByteArray::fromStdString(replaced->TempPath());
        // The library keeps its own scratch files in the system's temporary
        // folder, wherever the workbook goes.
        QByteArray scratch = QFile::encodeName(QDir::tempPath());

        const unsigned long long cells =
            static_cast<unsigned long long>(query.RecordCount() + 1) * static_cast<unsigned>(query.FieldCount());
        const unsigned long long estimate =
            cells * kCellMarkupBytes + static_cast<unsigned long long>(query.MemoryBytes()) * kTextGrowth;

        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = scratch.data();
        options.use_zip64 = estimate > kZip64Threshold ? LXW_TRUE : LXW_FALSE;
        pending.workbook = workbook_new_opt(tempName.constData(), &options);
        if (!pending.workbook) return WorkbookResult::NoWriter;
        lxw_worksheet* sheet = workbook_add_worksheet(pending.workbook, nullptr);
        if (!sheet) return WorkbookResult::NoWriter;

        // Claim the temporary name now: an unwritable folder fails here, before
        // any row is written, and no other file is ever overwritten.
        replaced->Create(0666);

        const int columns = query.FieldCount();
        const int total = query.RecordCount();
        if (columns > kMaxColumns || total + 1LL > kMaxRows) return WorkbookResult::Failed;

        SheetText text;
        for (int k = 0; k < columns; ++k) {
            const char* name = text.Convert(query.Fields(k).FieldName());
            if (!Ok(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(k), name, nullptr)))
                return WorkbookResult::Failed;
        }

        // The fields once per export, not once per cell.
        std::vector<const db::Field*> fields(static_cast<std::size_t>(columns));
        for (int k = 0; k < columns; ++k) fields[static_cast<std::size_t>(k)] = &query.Fields(k);

        lxw_row_t row = 1;
        // The grid follows once, at the end, not at every row.
        const db::Dataset::Walk walk(query);
        query.First();
        while (!query.Eof()) {
            for (int k = 0; k < columns; ++k) {
                const db::Field& field = *fields[static_cast<std::size_t>(k)];
                if (field.IsNull()) continue;
                const auto col = static_cast<lxw_col_t>(k);
                lxw_error written = LXW_NO_ERROR;
                switch (field.Kind()) {
                    case db::FieldKind::Integer:
                        written = worksheet_write_number(sheet, row, col, field.Value().AsInteger(), nullptr);
                        break;
                    case db::FieldKind::Float:
                        written = worksheet_write_number(sheet, row, col, field.Value().AsFloat(), nullptr);
                        break;
                    case db::FieldKind::Text:
                        written = worksheet_write_string(sheet, row, col, text.Convert(field.Raw()), nullptr);
                        break;
                    case db::FieldKind::Date:
                    case db::FieldKind::Time:
                    case db::FieldKind::DateTime:
                        written = worksheet_write_string(sheet, row, col, text.Convert(field.Text()), nullptr);
                        break;
                }
                if (!Ok(written)) return WorkbookResult::Failed;
            }
            query.Next();
            ++row;
            if (progress && (row - 1) % kProgressRows == 0) {
                // The callback runs the event loop. Should anything close,
                // reload or move the dataset meanwhile, the rows written so far
                // no longer belong with the rest: the export fails.
                const int recNo = query.RecNo();
                const bool eof = query.Eof();
                if (!progress(static_cast<int>(row - 1), total)) return WorkbookResult::Cancelled;
                if (!query.Active() || query.RecNo() != recNo || query.Eof() != eof ||
                    query.RecordCount() != total || query.FieldCount() != columns)
                    return WorkbookResult::Failed;
            }
        }

        if (!pending.Close()) return WorkbookResult::Failed;
        replaced->Commit();
        return WorkbookResult::Saved;
    } catch (const std::exception&) {
        // A dataset error (closed meanwhile, a bad cell) or no memory.
        return WorkbookResult::Failed;
    }
}

}  // namespace exporting

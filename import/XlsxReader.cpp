/*
 * Opens a workbook package through libzip, finds one sheet's part and hands out its rows as text.
 * open() works in a fixed order: package, layout, members, styles, shared strings and last the
 * sheet reader, which is built on the others; it then takes the first row as the header. After
 * that each call of next() fetches a row of bytes and decodes it. A large string table is read
 * alongside the sheet, which needs an earlier pass over the sheet to count the uses of each
 * string, unless only the first rows are wanted. The functions at the end turn cell numbers into
 * text by their format codes.
 */
#include "import/XlsxReader.h"

#include <zip.h>

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "import/ImportTexts.h"
#include "import/MemberInput.h"
#include "import/ReadAheadInput.h"
#include "import/SheetReader.h"
#include "import/StreamedStrings.h"
#include "import/StringItems.h"
#include "import/StringUses.h"
#include "import/WideUtf8.h"

namespace importing {

// --- the package -------------------------------------------------------------

// The package, read by libzip from the device as it needs: the central
// directory, then each member's compressed bytes, never the whole file at once.
struct XlsxReader::Package {
    explicit Package(QIODevice& from) : device(from) { zip_error_init(&error); }
    ~Package() {
        // The archive goes before the error object, because closing it can still call source()
        // with this package as its state. Discarding writes nothing back.
        if (zip) zip_discard(zip);
        zip_error_fini(&error);
    }

    QIODevice& device;
    zip_t* zip = nullptr;
    zip_error_t error;
    // Held by each call into libzip once members are read on several threads.
    mutable std::mutex lock;

    // libzip's way to the device: it calls this with one command at a time and takes a negative
    // result as failure. The reason is left in error, from where libzip fetches it with
    // ZIP_SOURCE_ERROR.
    static zip_int64_t source(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto& p = *static_cast<Package*>(self);
        switch (command) {
            case ZIP_SOURCE_OPEN:
                // The device may stand anywhere when libzip opens it, so reading starts from a
                // known position.
                return p.device.seek(0) ? 0 : fail(p, ZIP_ER_SEEK);
            case ZIP_SOURCE_READ: {
                const qint64 n = p.device.read(static_cast<char*>(data), static_cast<qint64>(length));
                return n < 0 ? fail(p, ZIP_ER_READ) : n;
            }
            case ZIP_SOURCE_CLOSE:
            // Nothing to release: the device is only borrowed.
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = static_cast<zip_uint64_t>(p.device.size());
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof *stat;
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&p.error, data, length);
            case ZIP_SOURCE_SEEK: {
                // libzip passes an offset and what it is relative to; this works out the absolute
                // position and refuses one outside the file, with the reason already set in error.
                const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(p.device.pos()),
                                                                      static_cast<zip_uint64_t>(p.device.size()),
                                                                      data, length, &p.error);
                if (at < 0) return -1;
                return p.device.seek(at) ? 0 : fail(p, ZIP_ER_SEEK);
            }
            case ZIP_SOURCE_TELL:
                return p.device.pos();
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
            default:
                return fail(p, ZIP_ER_OPNOTSUPP);
        }
    }
    static zip_int64_t fail(Package& p, int code) {
        zip_error_set(&p.error, code, 0);
        return -1;
    }

    // Takes no lock, so it belongs to the time before members are read on other threads.
    bool has(const QString& name) const { return zip_name_locate(zip, name.toUtf8().constData(), 0) >= 0; }

    // A whole member, for the small parts (workbook, relationships, styles).
    QByteArray read(const QString& name) const {
        const zip_int64_t index = zip_name_locate(zip, name.toUtf8().constData(), 0);
        if (index < 0) throw ImportError(texts::kDamagedWorkbook);
        // The member gets the package's lock, since its reads go through the same archive and
        // device as those of the other members.
        const auto member = openMember(zip, static_cast<zip_uint64_t>(index), &lock);
        QByteArray out;
        char buffer[64 * 1024];
        while (const std::size_t n = member->read(buffer, sizeof buffer)) out.append(buffer, static_cast<qsizetype>(n));
        return out;
    }
};

namespace {

// From base "xl", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and "../a.xml" gives
// "a.xml". A target with a leading slash counts from the package root and loses the slash, as
// member names have none. A ".." at the root is ignored.
QString joinPath(const QString& base, const QString& target) {
    if (target.startsWith(QLatin1Char('/'))) return target.mid(1);
    QStringList parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty()) parts.removeLast();
        } else if (part != QLatin1String(".")) {
            parts << part;
        }
    }
    return parts.join(QLatin1Char('/'));
}

// The result keeps the order of the xf elements in cellXfs, because a cell names its style by that
// position. Formats the workbook defines come earlier in the part, so they are collected by the
// time an xf refers to them.
std::vector<NumberFormat> readStyles(const QByteArray& xml) {
    QHash<int, QString> custom;
    std::vector<NumberFormat> styles;
    QXmlStreamReader reader(xml);
    bool inCellXfs = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.name();
            if (name == u"numFmt") {
                custom.insert(reader.attributes().value(QLatin1String("numFmtId")).toInt(),
                              reader.attributes().value(QLatin1String("formatCode")).toString());
            } else if (name == u"cellXfs") {
                // xf elements also occur under cellStyleXfs; counting those would shift every
                // style number.
                inCellXfs = true;
            } else if (name == u"xf" && inCellXfs) {
                const int id = reader.attributes().value(QLatin1String("numFmtId")).toInt();
                const auto found = custom.constFind(id);
                // A format the workbook defines itself goes before the built-in one of the same
                // id.
                if (found != custom.constEnd()) {
                    styles.push_back({*found, isDateFormatCode(*found)});
                } else {
                    styles.push_back(builtInFormat(id));
                }
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    if (reader.hasError()) throw ImportError(texts::kDamagedWorkbook);
    return styles;
}

bool isHex(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A shared strings part this large (unpacked) is read as the sheet needs its
// strings, each held until its last use; a smaller one is read whole first.
constexpr std::uint64_t kStreamedTable = 1024 * 1024;

// A member's size unpacked, or 0 when the package does not say.
std::uint64_t unpackedSize(zip_t* zip, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    return zip_stat_index(zip, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
}

}  // namespace

// The sheet's member and its reader.
struct XlsxReader::Sheet {
    Sheet(zip_t* zip, zip_uint64_t index, std::mutex& lock) : input(openMember(zip, index, &lock)) {}

    // Members are destroyed from the last to the first: the reader goes before the read-ahead, and
    // that before the input it draws on. Keep this order of declaration.
    std::unique_ptr<SheetInput> input;
    zip_uint64_t size = 0;  // unpacked, when known
    // Where the machine has a second core, the member is unpacked ahead on it.
    std::unique_ptr<ReadAheadInput> ahead;
    std::unique_ptr<SheetReader> reader;
};

// "_x000D_" becomes a carriage return. An underscore that is itself escaped protects what follows:
// in "_x005F_x000D_" the first seven characters give "_", and the rest is copied, leaving the
// plain text "_x000D_".
QString unescapeXlsx(const QString& text) {
    if (!text.contains(QLatin1String("_x"))) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_') && isHex(text.at(i + 2)) && isHex(text.at(i + 3)) &&
            isHex(text.at(i + 4)) && isHex(text.at(i + 5))) {
            // Each escape yields one UTF-16 unit, so a character beyond FFFF takes two escapes,
            // and a single one may leave an unpaired surrogate.
            out += QChar(static_cast<char16_t>(text.mid(i + 2, 4).toUShort(nullptr, 16)));
            i += 6;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

XlsxReader::XlsxReader(QByteArray package, int sheet, Reach reach) : bytes_(std::move(package)) {
    // The buffer reads bytes_ in place, so bytes_ must stay unchanged for as long as the package
    // is read.
    buffer_ = std::make_unique<QBuffer>(&bytes_);
    buffer_->open(QIODevice::ReadOnly);
    open(*buffer_, sheet, reach, std::nullopt);
}

// The device is borrowed and must outlive the reader, since rows are unpacked from it as they are
// asked for.
XlsxReader::XlsxReader(QIODevice& device, int sheet, Reach reach, std::optional<std::vector<std::uint8_t>> counted) {
    open(device, sheet, reach, std::move(counted));
}

// The workbook's sheets and where each one's part lives.
struct XlsxReader::Layout {
    // Both lists run in step: the part at an index belongs to the sheet name at that index.
    QStringList sheetNames;
    QStringList parts;
    bool date1904 = false;
};

// Where a sheet's part and the shared strings lie in the package.
struct XlsxReader::Members {
    zip_uint64_t sheet = 0;
    zip_int64_t strings = -1;  // -1: no shared strings
    std::uint64_t stringsSize = 0;  // unpacked
    // Whether the shared strings are read as the sheet asks for them, each
    // held until its counted last use, rather than whole before it.
    bool streamsStrings() const { return strings >= 0 && stringsSize >= kStreamedTable; }
};

std::unique_ptr<XlsxReader::Package> XlsxReader::openPackage(QIODevice& device) {
    auto package = std::make_unique<Package>(device);
    zip_error_t error;
    zip_error_init(&error);
    // libzip keeps this raw pointer for its callbacks, so the package must not change its address;
    // held by unique_ptr, it can be handed on without moving.
    zip_source_t* source = zip_source_function_create(&Package::source, package.get(), &error);
    if (source) {
        package->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        // Only a successful open takes the source over; after a failed one it is still ours to
        // free.
        if (!package->zip) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!package->zip || !package->has(QStringLiteral("xl/workbook.xml"))) throw ImportError(texts::kNotAWorkbook);
    return package;
}

XlsxReader::Layout XlsxReader::readLayout(const Package& package) {
    // Relationships are read first, because the workbook names a sheet's part only by relationship
    // id.
    QHash<QString, QString> targets;
    if (package.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader rels(package.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!rels.atEnd()) {
            if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == u"Relationship")
                targets.insert(rels.attributes().value(QLatin1String("Id")).toString(),
                               joinPath(QStringLiteral("xl"), rels.attributes().value(QLatin1String("Target")).toString()));
        }
    }
    Layout layout;
    QXmlStreamReader workbook(package.read(QStringLiteral("xl/workbook.xml")));
    while (!workbook.atEnd()) {
        if (workbook.readNext() != QXmlStreamReader::StartElement) continue;
        if (workbook.name() == u"workbookPr") {
            const auto value = workbook.attributes().value(QLatin1String("date1904"));
            layout.date1904 = value == u"1" || value == u"true";
        } else if (workbook.name() == u"sheet") {
            QString id;
            for (const auto& attribute : workbook.attributes()) {
                // Compared by local name, as the prefix of "r:id" is up to the file; "sheetId" is
                // a different name and does not match.
                if (attribute.name() == u"id") id = attribute.value().toString();
            }
            layout.sheetNames << workbook.attributes().value(QLatin1String("name")).toString();
            // The name has just been added, so the size is the sheet's number counted from 1: a
            // second sheet without a relationship falls back to "xl/worksheets/sheet2.xml".
            layout.parts << targets.value(id, QStringLiteral("xl/worksheets/sheet%1.xml").arg(layout.sheetNames.size()));
        }
    }
    if (workbook.hasError()) throw ImportError(texts::kDamagedWorkbook);
    return layout;
}

XlsxReader::Members XlsxReader::locate(const Package& package, const Layout& layout, int sheet) {
    // `sheet` counts from 0 in the workbook's order. A listed sheet whose part is absent is
    // reported like one that does not exist.
    if (sheet < 0 || sheet >= layout.parts.size() || !package.has(layout.parts.at(sheet)))
        throw ImportError(texts::kNoSuchSheet);
    const QByteArray name = layout.parts.at(sheet).toUtf8();
    const zip_int64_t index = zip_name_locate(package.zip, name.constData(), 0);
    if (index < 0) throw ImportError(texts::kDamagedWorkbook);
    Members members;
    members.sheet = static_cast<zip_uint64_t>(index);
    // A negative result is no error here: a workbook may do without shared strings.
    members.strings = zip_name_locate(package.zip, "xl/sharedStrings.xml", 0);
    if (members.strings >= 0) members.stringsSize = unpackedSize(package.zip, static_cast<zip_uint64_t>(members.strings));
    return members;
}

namespace {

// A sheet's bytes that end early once `stop` is set.
class StoppingInput final : public SheetInput {
public:
    StoppingInput(SheetInput& input, const std::atomic<bool>& stop) : input_(input), stop_(stop) {}
    std::size_t read(char* into, std::size_t room) override {
        // Returning 0 looks like the end of the sheet to whoever reads. The flag is looked at once
        // per read, so a stop takes effect at the next one; relaxed order will do, as no other
        // data is handed over with it.
        return stop_.load(std::memory_order_relaxed) ? 0 : input_.read(into, room);
    }
    void rewind() override { input_.rewind(); }

private:
    SheetInput& input_;
    const std::atomic<bool>& stop_;
};

// How many strings a table of this size holds at most: each takes at least
// "<si><t/></si>" of the part.
std::size_t mostStrings(std::uint64_t stringsSize) { return static_cast<std::size_t>(stringsSize / 13); }

}  // namespace

// Opens a package of its own on the device, with its own lock, so the device must not be in use by
// a reader at the same time: the two would move each other's position. The counts are meant for
// the constructor that takes them; without them open() does the counting.
std::optional<std::vector<std::uint8_t>> XlsxReader::countSharedStringUses(QIODevice& device, int sheet,
                                                                           const std::atomic<bool>& stop) {
    const auto package = openPackage(device);
    const Members members = locate(*package, readLayout(*package), sheet);
    if (!members.streamsStrings()) return std::nullopt;
    const auto input = openMember(package->zip, members.sheet, &package->lock);
    // Declared after the input it reads from, so that it is gone before the input is.
    std::optional<ReadAheadInput> ahead;
    if (secondCoreAvailable()) ahead.emplace(*input);
    StoppingInput stopping(ahead ? static_cast<SheetInput&>(*ahead) : *input, stop);
    auto uses = countStringUses(stopping, mostStrings(members.stringsSize));
    // After a stop the counts cover only part of the sheet, and strings would be let go before
    // their last use, so they are dropped.
    if (stop.load()) return std::nullopt;
    return uses;
}

void XlsxReader::open(QIODevice& device, int sheet, Reach reach, std::optional<std::vector<std::uint8_t>> counted) {
    package_ = openPackage(device);
    const Layout layout = readLayout(*package_);
    sheetNames_ = layout.sheetNames;
    date1904_ = layout.date1904;
    const Members members = locate(*package_, layout, sheet);
    if (package_->has(QStringLiteral("xl/styles.xml"))) styles_ = readStyles(package_->read(QStringLiteral("xl/styles.xml")));
    const std::uint64_t stringsSize = members.stringsSize;
    sheet_ = std::make_unique<Sheet>(package_->zip, members.sheet, package_->lock);
    sheet_->size = unpackedSize(package_->zip, members.sheet);
    // Opened before the read-ahead below is made, while nothing else uses the archive.
    if (members.strings >= 0)
        stringsInput_ = openMember(package_->zip, static_cast<zip_uint64_t>(members.strings), &package_->lock);

    // From here on the members are read on threads of their own too.
    if (secondCoreAvailable()) sheet_->ahead = std::make_unique<ReadAheadInput>(*sheet_->input);
    SheetInput& sheetInput = sheet_->ahead ? static_cast<SheetInput&>(*sheet_->ahead) : *sheet_->input;
    if (!stringsInput_) {
        shared_ = std::make_unique<StringTable>();
    } else {
        if (members.streamsStrings() && reach == Reach::FirstRows) {
            // No count: the table is read only as far as the first rows need.
            shared_ = std::make_unique<StreamedStrings>(*stringsInput_, stringsSize, std::nullopt, false);
        } else if (members.streamsStrings()) {
            // Counted ahead by the caller, or now.
            auto uses = counted ? std::move(*counted) : countStringUses(sheetInput, mostStrings(stringsSize));
            // Counting has run through the sheet to its end, so the rows must start over. With
            // counts from the caller the input is still at its beginning.
            if (!counted) sheetInput.rewind();
            shared_ = std::make_unique<StreamedStrings>(*stringsInput_, stringsSize, std::move(uses), secondCoreAvailable());
        } else {
            // A small table is read completely before the first row, so no uses need counting.
            auto table = std::make_unique<StringTable>();
            readSharedStrings(*stringsInput_, *table, stringsSize);
            shared_ = std::move(table);
        }
    }

    // Comes last, because it takes the input, the strings and the styles, which must be ready
    // before the first row is asked for.
    sheet_->reader = std::make_unique<SheetReader>(sheetInput, *shared_, styles_, date1904_);
    // The header's row number stays the row number until the first data row.
    if (nextBytes(scratch_)) decode(scratch_, header_);
}

// Defaulted here and not in the class, because destroying Package and Sheet through their pointers
// needs their full definitions.
XlsxReader::~XlsxReader() = default;

QStringList XlsxReader::sheetNames() const { return sheetNames_; }

int XlsxReader::permille() const {
    // 0 stands for a size the package does not state, so progress stays at 0 and there is no
    // division by zero.
    if (sheet_->size == 0) return 0;
    // 250000 of 1000000 bytes give 250. The cap is there because the size is only what the package
    // claims.
    return static_cast<int>(std::min<zip_uint64_t>(sheet_->reader->done() * 1000 / sheet_->size, 1000));
}

// At the end the row is emptied, but row_ keeps the number of the last row read.
bool XlsxReader::nextBytes(ByteRow& row) {
    qint64 number = 0;
    if (!sheet_->reader->next(row, number)) {
        row.clear();
        return false;
    }
    row_ = number;
    return true;
}

void XlsxReader::decode(const ByteRow& row, QStringList& cells) {
    cells.resize(row.size());
    // The cells hold the wide form of UTF-8, so this decoder is needed to bring back unpaired
    // surrogates that strict UTF-8 would refuse.
    for (qsizetype i = 0; i < row.size(); ++i) cells[i] = fromWideUtf8(row.cell(i));
}

bool XlsxReader::next(QStringList& cells) {
    // scratch_ is reused from row to row, so that its room need not be made anew each time.
    if (!nextBytes(scratch_)) {
        cells.clear();
        return false;
    }
    decode(scratch_, cells);
    return true;
}

// --- number formats ------------------------------------------------------------

NumberFormat builtInFormat(int id) {
    // Workbooks use these ids without spelling out their codes, so the codes have to be known
    // here. The flag tells whether formatNumber() takes the date path.
    switch (id) {
        case 1: return {QStringLiteral("0"), false};
        case 2: return {QStringLiteral("0.00"), false};
        case 3: return {QStringLiteral("#,##0"), false};
        case 4: return {QStringLiteral("#,##0.00"), false};
        case 9: return {QStringLiteral("0%"), false};
        case 10: return {QStringLiteral("0.00%"), false};
        case 14: return {QStringLiteral("yyyy/m/d"), true};
        case 15: return {QStringLiteral("d-mmm-yy"), true};
        case 16: return {QStringLiteral("d-mmm"), true};
        case 17: return {QStringLiteral("mmm-yy"), true};
        case 18: return {QStringLiteral("h:mm AM/PM"), true};
        case 19: return {QStringLiteral("h:mm:ss AM/PM"), true};
        case 20: return {QStringLiteral("h:mm"), true};
        case 21: return {QStringLiteral("h:mm:ss"), true};
        case 22: return {QStringLiteral("yyyy/m/d h:mm"), true};
        case 45: return {QStringLiteral("mm:ss"), true};
        case 46: return {QStringLiteral("[h]:mm:ss"), true};
        case 47: return {QStringLiteral("mm:ss.0"), true};
        default: break;
    }
    // The East Asian date forms.
    if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return {QStringLiteral("yyyy\"年\"m\"月\"d\"日\""), true};
    // An id not listed gets an empty code, which isGeneralCode() accepts as General.
    return {};
}

// Looks for a day, year, hour or second letter that acts as a placeholder. "yyyy-mm-dd" is decided
// at its first letter, while 0.00" days" stays a number because quoted text is passed over.
bool isDateFormatCode(const QString& code) {
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // These three make the next character a literal, a width or a filler, so a letter
            // there is no placeholder.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i);
            // Brackets hold either elapsed time, such as [h], which makes a date format, or
            // something like a colour. [Red]0.00 stays a number only because the tag is skipped
            // whole; its d would otherwise count as a day.
            const QString tag = code.mid(i + 1, close - i - 1).toLower();
            if (tag == u"h" || tag == u"hh" || tag == u"m" || tag == u"mm" || tag == u"s" || tag == u"ss") return true;
            if (close < 0) break;
            i = close;
        } else if (QStringLiteral("dDyYhHsS").contains(c)) {
            return true;
        } else if (c == QLatin1Char(';')) {
            break;  // the first section decides
        }
    }
    return false;
}

namespace {

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Walks the code from left to right and appends the date or time part each run of letters stands
// for, copying the rest as text. The caller sees to it that value is not negative.
QString formatDate(double value, const QString& code, bool date1904) {
    // Day numbers: 1900 system counts from 1899-12-31 and pretends 1900 was a
    // leap year (day 60 is its 29 February); 1904 counts from 1904-01-01.
    const double whole = std::floor(value);
    // The fraction is the share of a day: 45000.75 leaves 0.75 * 86400 = 64800 seconds, which is
    // 18:00:00.
    long long seconds = std::llround((value - whole) * 86400.0);
    long long day = static_cast<long long>(whole);
    // Rounding can reach a full day: 0.999999 gives 86400 seconds, shown as 00:00:00 of the next
    // day instead of hour 24.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
    }
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(day);
    } else {
        // Two bases bridge the day that never was: day 1 is 1 January 1900, day 59 is 28 February
        // and day 61 is 1 March. Day 60, which QDate cannot hold, comes out as 28 February too.
        // Day 45000 is 15 March 2023.
        date = day < 60 ? QDate(1899, 12, 31).addDays(day) : QDate(1899, 12, 30).addDays(day);
    }
    const int hour = static_cast<int>(seconds / 3600);
    const int minute = static_cast<int>(seconds / 60 % 60);
    const int second = static_cast<int>(seconds % 60);
    // Settled before the walk, because the marker usually stands after the hour it affects.
    const bool twelve = code.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive);

    const QLocale english(QLocale::English);
    QString out;
    bool lastWasHour = false;
    for (qsizetype i = 0; i < code.size();) {
        const QChar c = code.at(i);
        // Length of the run of the same letter, in either case; it chooses between the short,
        // padded and named forms.
        qsizetype run = 1;
        while (i + run < code.size() && code.at(i + run).toLower() == c.toLower()) ++run;
        const QChar lower = c.toLower();
        if (c == QLatin1Char('"')) {
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            // Quoted text is copied without its quotes; if the closing one is missing, the rest of
            // the code counts as quoted.
            out += code.mid(i + 1, (close < 0 ? code.size() : close) - i - 1);
            i = close < 0 ? code.size() : close + 1;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < code.size()) {
            out += code.at(i + 1);
            i += 2;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i);
            const QString tag = code.mid(i + 1, close - i - 1).toLower();
            if (tag == u"h" || tag == u"hh") out += QString::number(static_cast<long long>(whole) * 24 + hour);
            i = close < 0 ? code.size() : close + 1;
            continue;
        }
        // Has to be tested before the single letters, or the M of the marker would be taken for a
        // month.
        if (code.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            out += hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
            continue;
        }
        if (lower == QLatin1Char('y')) {
            out += run <= 2 ? twoDigits(date.year() % 100) : QString::number(date.year());
        } else if (lower == QLatin1Char('d')) {
            // For 5 March 2023, d gives 5, dd 05, ddd Sun and dddd Sunday. Names are English
            // whatever the system's language.
            if (run == 1) out += QString::number(date.day());
            else if (run == 2) out += twoDigits(date.day());
            else out += english.dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else if (lower == QLatin1Char('m')) {
            // Minutes right after an hour or before seconds, the month otherwise.
            qsizetype k = i + run;
            while (k < code.size() && !code.at(k).isLetter()) ++k;
            // In "h:mm" the hour before decides, in "mm:ss" the s after, and "yyyy/m/d" has
            // neither, so its m is the month. Runs of three or more are the month's name in any
            // place.
            const bool minutes = run <= 2 && (lastWasHour || (k < code.size() && code.at(k).toLower() == QLatin1Char('s')));
            if (minutes) out += run == 1 ? QString::number(minute) : twoDigits(minute);
            else if (run == 1) out += QString::number(date.month());
            else if (run == 2) out += twoDigits(date.month());
            else out += english.monthName(date.month(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else if (lower == QLatin1Char('h')) {
            // On the twelve-hour clock, hours 0 and 12 both show as 12, and 13 shows as 1.
            const int shown = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
            out += run == 1 ? QString::number(shown) : twoDigits(shown);
        } else if (lower == QLatin1Char('s')) {
            out += run == 1 ? QString::number(second) : twoDigits(second);
        } else if (c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // The character after "_" or "*" only describes padding, so both are left out of the
            // text.
            i += 2;
            continue;
        } else if (c == QLatin1Char(';')) {
            break;
        } else {
            out += code.mid(i, run);
        }
        // Only letters change this, so the colon in "h:mm" does not make the code forget the hour.
        if (lower.isLetter()) lastWasHour = lower == QLatin1Char('h');
        i += run;
    }
    return out;
}

// The General format: whole numbers in full up to 15 digits, others with up
// to 15 significant digits, very large and very small ones in scientific form.
QString formatGeneral(double value) {
    // Below 1e15 a whole double converts to long long exactly and within range; the test for
    // finite values keeps infinities and NaN away from the cast.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    // Fifteen digits hide the binary remainder: 0.1 + 0.2 shows as 0.3. An exponent gets a capital
    // letter, as in 1E+20.
    QString text = QString::number(value, 'g', 15);
    return text.replace(QLatin1Char('e'), QLatin1Char('E'));
}

}  // namespace

// "@", the text format, asks for no number layout, so it is treated like General.
bool isGeneralCode(const QString& code) { return code.isEmpty() || code == u"General" || code == u"@"; }

QString formatNumber(double value, const NumberFormat& format, bool date1904) {
    // A negative value has no date here and goes on to the number rules: -1 under "yyyy/m/d" ends
    // up as "-1".
    if (format.date && value >= 0) return formatDate(value, format.code, date1904);
    const QString& code = format.code;
    if (isGeneralCode(code)) return formatGeneral(value);
    const bool percent = code.endsWith(QLatin1Char('%'));
    // With "0.00%", 0.125 becomes 12.5 and is shown as "12.50%".
    const double shown = percent ? value * 100 : value;
    const qsizetype dot = code.indexOf(QLatin1Char('.'));
    int decimals = 0;
    if (dot >= 0) {
        // Only the zeros directly after the point count: "0.00" gives two decimals, "0.0#" gives
        // one.
        for (qsizetype i = dot + 1; i < code.size() && code.at(i) == QLatin1Char('0'); ++i) ++decimals;
    }
    // Only codes that begin with a digit placeholder are laid out below; one with something in
    // front, such as [Red]0.00, shows its value as General.
    if (!code.startsWith(QLatin1Char('0')) && !code.startsWith(QLatin1Char('#'))) return formatGeneral(value);
    // A comma anywhere in the code asks for thousands groups, always in the English manner:
    // 1234567.891 under "#,##0.00" gives "1,234,567.89".
    QString text = code.contains(QLatin1Char(','))
                       ? QLocale(QLocale::English).toString(shown, 'f', decimals)
                       : QString::number(shown, 'f', decimals);
    if (percent) text += QLatin1Char('%');
    return text;
}

}  // namespace importing

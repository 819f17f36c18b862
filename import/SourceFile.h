#pragma once
// What kind of file is being imported and how to read it: a CSV/TSV text, an
// xlsx workbook or a contact file, told by its first bytes (a zip package, a
// "BEGIN:VCARD") and otherwise by its name; the character set and the
// separator of a text file as detected, until the user chooses otherwise.
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "import/Charset.h"
#include "import/RowSource.h"

namespace importing {

enum class FileKind { Text, Workbook, Contacts };

struct SourceSettings {
    FileKind kind = FileKind::Text;
    CharsetChoice charset;     // Text and Contacts
    QChar separator;           // Text; null: detected when opened
    int sheet = 0;             // Workbook
};

// Reads the device (from its start) to tell what it holds.
SourceSettings detectSource(QIODevice& device, const QString& fileName);

// A reader over the device from its start, as the settings say, to be read
// as far as `reach`. The device must outlive the reader. Throws ImportError.
// `stringUses`: a workbook sheet's shared strings' uses, counted ahead
// (StringUsesAhead); other files have none.
std::unique_ptr<RowSource> openSource(QIODevice& device, const SourceSettings& settings, Reach reach = Reach::AllRows,
                                      std::optional<std::vector<std::uint8_t>> stringUses = std::nullopt);

// The sheets of a workbook on the device (empty for other files).
QStringList workbookSheets(QIODevice& device);

}  // namespace importing

/*
 * Finds out what kind of file a device holds and opens the matching row reader over it. Detection
 * goes by the first bytes and then by the file name, and puts its answer in a SourceSettings;
 * opening only follows those settings, so whatever is changed in them between the two steps takes
 * effect.
 */
#include "import/SourceFile.h"

#include <QStringDecoder>

#include "import/CsvReader.h"
#include "import/ImportTexts.h"
#include "import/VcardReader.h"
#include "import/XlsxReader.h"

namespace importing {

namespace {

QByteArray wholeDevice(QIODevice& device) {
    device.seek(0);
    QByteArray bytes = device.readAll();
    device.seek(0);
    return bytes;
}

}  // namespace

SourceSettings detectSource(QIODevice& device, const QString& fileName) {
    device.seek(0);
    const QByteArray head = device.peek(64);
    SourceSettings settings;
    // Any zip package counts as a workbook here, whatever its name. Character set and separator
    // keep their defaults, as neither applies to one.
    if (head.startsWith("PK\x03\x04")) {
        settings.kind = FileKind::Workbook;
        return settings;
    }
    settings.charset = detectCharset(device);
    // A contact file in UTF-16 starts with its mark and "B\0E\0...": decoded first.
    QStringDecoder decoder(settings.charset.name.constData());
    // The mark is cut off by its length so that the text begins with the card itself. A character
    // set without a decoder gives an empty start, which leaves the name to decide.
    const QString start = decoder.isValid() ? decoder.decode(head.mid(settings.charset.bomBytes)) : QString();
    if (looksLikeVcard(start.toUtf8()) || fileName.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive)) {
        settings.kind = FileKind::Contacts;
    } else if (fileName.endsWith(QLatin1String(".tsv"), Qt::CaseInsensitive)) {
        settings.separator = QLatin1Char('\t');
    }
    return settings;
}

std::unique_ptr<RowSource> openSource(QIODevice& device, const SourceSettings& settings, Reach reach,
                                      std::optional<std::vector<std::uint8_t>> stringUses) {
    switch (settings.kind) {
        case FileKind::Workbook:
            return std::make_unique<XlsxReader>(device, settings.sheet, reach, std::move(stringUses));
        case FileKind::Contacts: {
            QStringDecoder decoder(settings.charset.name.constData());
            if (!decoder.isValid()) throw ImportError(texts::kUnknownCharset.arg(QString::fromLatin1(settings.charset.name)));
            // The contact reader is given the decoded text, not the device, so the whole file is
            // in memory at once.
            return std::make_unique<VcardReader>(decoder.decode(wholeDevice(device).mid(settings.charset.bomBytes)));
        }
        case FileKind::Text:
            break;
    }
    device.seek(0);
    return std::make_unique<CsvReader>(device, settings.charset, settings.separator);
}

QStringList workbookSheets(QIODevice& device) {
    device.seek(0);
    if (!device.peek(4).startsWith("PK\x03\x04")) return {};
    const QStringList names = XlsxReader(device, 0, Reach::FirstRows).sheetNames();
    device.seek(0);
    return names;
}

}  // namespace importing

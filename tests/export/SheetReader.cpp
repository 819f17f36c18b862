/*
 * Turns a saved workbook's first worksheet into a map of cells that tests can query. ReadSheet has
 * unzip print the sheet's XML to standard output, then walks the elements and stores each cell's
 * type and raw text under its row and column. Row and Cell look cells up in that map, and escapes
 * are resolved when Text is called, so raw keeps what was stored. Check error before trusting the
 * rows, since they may be empty or partial.
 */
#include "tests/export/SheetReader.h"

#include <QProcess>
#include <QXmlStreamReader>

namespace export_tests {

namespace {

QByteArray Unzip(const QStringList& arguments, QString* error) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), arguments);
    if (!unzip.waitForFinished(60000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        *error = QStringLiteral("unzip failed: ") + QString::fromLocal8Bit(unzip.readAllStandardError());
        return {};
    }
    return unzip.readAllStandardOutput();
}

// "BC" -> 54 (0-based).
int ColumnIndex(QStringView letters) {
    int column = 0;
    for (QChar c : letters) column = column * 26 + (c.unicode() - 'A' + 1);
    return column - 1;
}

bool IsHex(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

}  // namespace

QString SheetCell::Text() const {
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // An escape is seven characters long, so i + 6 must still be a valid index. "_x0041_"
        // gives "A", while "_x005F_x0041_" gives "_x0041_": the underscore that closes an escape
        // is consumed and cannot open the next.
        if (raw[i] == QLatin1Char('_') && i + 6 < raw.size() && raw[i + 1] == QLatin1Char('x') &&
            raw[i + 6] == QLatin1Char('_') && IsHex(raw[i + 2]) && IsHex(raw[i + 3]) && IsHex(raw[i + 4]) &&
            IsHex(raw[i + 5])) {
            out += QChar(raw.mid(i + 2, 4).toUShort(nullptr, 16));
            i += 6;
        } else {
            out += raw[i];
        }
    }
    return out;
}

QStringList Sheet::Row(int row) const {
    QStringList texts;
    const auto found = rows.find(row);
    if (found == rows.end()) return texts;
    // The map iterates in column order, so gaps can be padded on the way: cells in columns 0 and 3
    // give four texts, the middle two empty.
    for (const auto& [column, cell] : found->second) {
        while (texts.size() < column) texts << QString();
        texts << cell.Text();
    }
    return texts;
}

const SheetCell* Sheet::Cell(int row, int column) const {
    const auto r = rows.find(row);
    if (r == rows.end()) return nullptr;
    const auto c = r->second.find(column);
    return c == r->second.end() ? nullptr : &c->second;
}

QStringList PackageMembers(const QString& path) {
    QString error;
    const QByteArray listing = Unzip({QStringLiteral("-Z1"), path}, &error);
    return QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

Sheet ReadSheet(const QString& path) {
    Sheet sheet;
    const QByteArray xml = Unzip({QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")}, &sheet.error);
    if (!sheet.error.isEmpty()) return sheet;
    QXmlStreamReader reader(xml);
    int row = 0, column = 0;
    SheetCell* cell = nullptr;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            if (reader.isEndElement() && reader.name() == QLatin1String("c")) cell = nullptr;
            continue;
        }
        const auto name = reader.name();
        if (name == QLatin1String("c")) {
            const QString ref = reader.attributes().value(QLatin1String("r")).toString();
            qsizetype digits = 0;
            while (digits < ref.size() && ref[digits].isLetter()) ++digits;
            column = ColumnIndex(QStringView(ref).left(digits));
            row = ref.mid(digits).toInt();
            // This must run before the cell is created below, or every cell would count as a
            // duplicate. Parsing goes on after a duplicate.
            if (sheet.rows[row].count(column)) sheet.error = QStringLiteral("cell written twice: ") + ref;
            cell = &sheet.rows[row][column];
            cell->type = reader.attributes().value(QLatin1String("t")).toString();
        } else if (cell && (name == QLatin1String("v") || name == QLatin1String("t"))) {
            // Appending joins the texts of a cell that holds several t elements.
            cell->raw += reader.readElementText();
        }
    }
    if (reader.hasError()) sheet.error = reader.errorString();
    return sheet;
}

}  // namespace export_tests

#pragma once
// Reads a saved workbook back the way a spreadsheet program would: the package
// is unpacked with the `unzip` command and the sheet parsed with a strict XML
// reader, so a sheet that is not well-formed XML fails the test.
#include <QString>
#include <QStringList>
#include <map>

namespace export_tests {

struct SheetCell {
    QString type;  // the t attribute: "" or "n" for a number, "inlineStr", "s", ...
    QString raw;   // the cell's text as stored, XML entities resolved
    QString Text() const;  // raw with the "_xHHHH_" escapes resolved
};

struct Sheet {
    QString error;  // why the sheet could not be read; empty when it could
    std::map<int, std::map<int, SheetCell>> rows;  // 1-based row, 0-based column

    // A row's texts from column 0 to its last filled cell ("" for an empty cell).
    QStringList Row(int row) const;
    const SheetCell* Cell(int row, int column) const;
};

// The names in the zip package.
QStringList PackageMembers(const QString& path);
Sheet ReadSheet(const QString& path);

}  // namespace export_tests

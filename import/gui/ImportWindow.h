#pragma once
// The import's preview: the file's first rows as decoded, with the character
// set, the separator or the sheet to change; which column of the file goes
// into which column of a record (pre-filled from the header); each row's
// check (refused, duplicate, fine); and what to do with duplicates and with
// rows that break a rule. Accepting it starts the import.
#include <QDialog>
#include <QIODevice>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "import/DuplicateIndex.h"
#include "import/Importer.h"
#include "import/SourceFile.h"
#include "import/StringUsesAhead.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace importing::gui {

class ImportWindow : public QDialog {
    Q_OBJECT
public:
    // How many rows the preview shows.
    static constexpr int kPreviewRows = 100;

    // `device` is the open file; `index` holds the existing records' keys;
    // `options` carries the day's date and the date formats.
    ImportWindow(QIODevice& device, const QString& fileName, DuplicateIndex& index, ImportOptions options,
                 QWidget* parent);
    ~ImportWindow() override;

    const SourceSettings& settings() const { return settings_; }
    // The uses of the chosen sheet's shared strings, counted while the
    // preview was shown (waiting for the count if it is not done yet), for
    // the import to read the file with; nothing for other files.
    std::optional<std::vector<std::uint8_t>> takeStringUses();
    Mapping mapping() const;
    ImportOptions options() const;

private:
    void changeSource();   // charset, separator or sheet changed
    void refreshPreview(); // mapping or source changed
    void fillMapping(const QStringList& header);
    void start();

    QIODevice& device_;
    const QString fileName_;
    DuplicateIndex& index_;
    ImportOptions options_;
    SourceSettings settings_;
    QStringList header_;

    QComboBox* charsetBox_;     // importCharset
    QComboBox* separatorBox_;   // importSeparator
    QComboBox* sheetBox_;       // importSheet
    QLabel* charsetNote_;       // importCharsetNote
    QLabel* problem_;           // importProblem: why the file cannot be read
    QTableWidget* mappingGrid_; // importMapping
    QTableWidget* preview_;     // importPreview
    QComboBox* duplicatesBox_;  // importDuplicates
    QComboBox* problemsBox_;    // importProblems
    std::vector<QComboBox*> targets_;
    std::unique_ptr<StringUsesAhead> stringUses_;  // for the sheet chosen last
};

}  // namespace importing::gui

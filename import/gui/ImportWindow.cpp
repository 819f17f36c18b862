/*
 * Lets the user settle how a file is read and see what its first rows would become. Data runs one
 * way: the boxes are copied into settings_, a source opened with these gives header_, the header
 * fills the mapping boxes, and a second source opened on the same device gives the rows to check.
 * A change of charset, separator or sheet enters at changeSource and runs the whole path; a change
 * of mapping enters at refreshPreview and runs its last part. The problem_ label is also the
 * state: while it is not hidden, no rows are read and the import cannot start.
 */
#include "import/gui/ImportWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db/Schema.h"
#include "import/CsvReader.h"
#include "import/ImportTexts.h"
#include "ui/Messages.h"

namespace importing::gui {

namespace {

// A row that is both refused and a duplicate gets the first colour.
const QColor kRefusedColour(255, 215, 215);
const QColor kDuplicateColour(255, 240, 190);

}  // namespace

// Keeps references to `device` and `index`, so both must outlive the window.
ImportWindow::ImportWindow(QIODevice& device, const QString& fileName, DuplicateIndex& index, ImportOptions options,
                           QWidget* parent)
    : QDialog(parent), device_(device), fileName_(fileName), index_(index), options_(std::move(options)) {
    setObjectName(QStringLiteral("importDialog"));
    setWindowTitle(texts::kDialogTitle);
    resize(900, 620);

    // Detection comes before the widgets, as their first values and enabled states are taken from
    // it.
    settings_ = detectSource(device_, fileName);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    form->addRow(texts::kFileLabel, new QLabel(fileName, this));

    charsetBox_ = new QComboBox(this);
    charsetBox_->setObjectName(QStringLiteral("importCharset"));
    QStringList names = charsetNames();
    // A detected name missing from the list is put in front. Without it setCurrentText would find
    // no match and leave another entry current, which changeSource would then take for the user's
    // own choice.
    if (!names.contains(QString::fromLatin1(settings_.charset.name))) names.prepend(QString::fromLatin1(settings_.charset.name));
    charsetBox_->addItems(names);
    charsetBox_->setCurrentText(QString::fromLatin1(settings_.charset.name));
    form->addRow(texts::kCharsetLabel, charsetBox_);
    charsetNote_ = new QLabel(texts::kCharsetUnsure, this);
    charsetNote_->setObjectName(QStringLiteral("importCharsetNote"));
    charsetNote_->setStyleSheet(QStringLiteral("color: #b00000"));
    charsetNote_->setWordWrap(true);
    form->addRow(QString(), charsetNote_);

    separatorBox_ = new QComboBox(this);
    separatorBox_->setObjectName(QStringLiteral("importSeparator"));
    // The separator travels as the item's data, read back by changeSource and searched by
    // findData; the label is for display only.
    separatorBox_->addItem(texts::kSeparatorComma, QChar(QLatin1Char(',')));
    separatorBox_->addItem(texts::kSeparatorSemicolon, QChar(QLatin1Char(';')));
    separatorBox_->addItem(texts::kSeparatorTab, QChar(QLatin1Char('\t')));
    form->addRow(texts::kSeparatorLabel, separatorBox_);

    sheetBox_ = new QComboBox(this);
    sheetBox_->setObjectName(QStringLiteral("importSheet"));
    form->addRow(texts::kSheetLabel, sheetBox_);

    // A file that is neither text nor workbook keeps the charset box enabled, but not the
    // separator and sheet boxes.
    const bool text = settings_.kind == FileKind::Text;
    const bool workbook = settings_.kind == FileKind::Workbook;
    charsetBox_->setEnabled(!workbook);
    charsetNote_->setVisible(!workbook && !settings_.charset.sure());
    separatorBox_->setEnabled(text);
    sheetBox_->setEnabled(workbook);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("importProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00000"));
    // Hidden explicitly because isHidden is asked later, even before the dialog is on screen, when
    // isVisible would be false in either case.
    problem_->hide();
    layout->addWidget(problem_);

    layout->addWidget(new QLabel(texts::kMappingTitle, this));
    mappingGrid_ = new QTableWidget(this);
    mappingGrid_->setObjectName(QStringLiteral("importMapping"));
    mappingGrid_->setColumnCount(2);
    mappingGrid_->setHorizontalHeaderLabels({texts::kSourceColumn, texts::kTargetColumn});
    mappingGrid_->horizontalHeader()->setStretchLastSection(true);
    mappingGrid_->verticalHeader()->hide();
    mappingGrid_->setMaximumHeight(170);
    layout->addWidget(mappingGrid_);

    preview_ = new QTableWidget(this);
    preview_->setObjectName(QStringLiteral("importPreview"));
    preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_->verticalHeader()->hide();
    layout->addWidget(new QLabel(texts::kPreviewTitle.arg(kPreviewRows), this));
    layout->addWidget(preview_, 1);

    auto* choices = new QFormLayout;
    duplicatesBox_ = new QComboBox(this);
    duplicatesBox_->setObjectName(QStringLiteral("importDuplicates"));
    // options() tells the choices apart by index, so the order of the items here and in
    // problemsBox_ matters.
    duplicatesBox_->addItems({texts::kSkipDuplicates, texts::kAddDuplicates});
    choices->addRow(texts::kDuplicatesLabel, duplicatesBox_);
    problemsBox_ = new QComboBox(this);
    problemsBox_->setObjectName(QStringLiteral("importProblems"));
    problemsBox_->addItems({texts::kSkipProblemRows, texts::kStopOnProblem});
    choices->addRow(texts::kProblemsLabel, problemsBox_);
    layout->addLayout(choices);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* startButton = buttons->addButton(texts::kStartImport, QDialogButtonBox::AcceptRole);
    startButton->setObjectName(QStringLiteral("importStart"));
    QPushButton* cancelButton = buttons->addButton(texts::kCancel, QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("importCancel"));
    connect(startButton, &QPushButton::clicked, this, &ImportWindow::start);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    if (workbook) {
        try {
            sheetBox_->addItems(workbookSheets(device_));
        } catch (const ImportError&) {
            // Said by the preview below.
        }
    }
    if (text) {
        // The separator the reader finds, shown as the box's choice.
        try {
            const auto source = openSource(device_, settings_, Reach::FirstRows);
            if (const auto* csv = dynamic_cast<const CsvReader*>(source.get()))
                separatorBox_->setCurrentIndex(separatorBox_->findData(csv->separator()));
        } catch (const ImportError&) {
            // Said by the preview below.
        }
    }
    // Called once by hand, and the boxes connected only afterwards, so that filling them above
    // does not reopen the file at each step.
    changeSource();
    connect(charsetBox_, &QComboBox::currentTextChanged, this, &ImportWindow::changeSource);
    connect(separatorBox_, &QComboBox::currentIndexChanged, this, &ImportWindow::changeSource);
    connect(sheetBox_, &QComboBox::currentIndexChanged, this, &ImportWindow::changeSource);
}

ImportWindow::~ImportWindow() = default;

// The count belongs to the last sheet that could be opened. If the settings name another sheet, or
// no count was started, nothing is returned rather than counts for the wrong sheet.
std::optional<std::vector<std::uint8_t>> ImportWindow::takeStringUses() {
    if (!stringUses_ || stringUses_->sheet() != settings_.sheet) return std::nullopt;
    return stringUses_->take(device_);
}

// Reads all three boxes whichever of them changed. The mapping is guessed anew from the header, so
// targets picked by hand are lost.
void ImportWindow::changeSource() {
    if (settings_.kind != FileKind::Workbook) {
        // A character set the user picked counts as sure; the detected one
        // stays as detected until then.
        const QByteArray chosen = charsetBox_->currentText().toLatin1();
        if (chosen != settings_.charset.name) {
            // The choice is made with the file's first four bytes at hand; peek leaves the device
            // at its start.
            device_.seek(0);
            settings_.charset = chosenCharset(chosen, device_.peek(4));
            charsetNote_->hide();
        }
    }
    if (settings_.kind == FileKind::Text) settings_.separator = separatorBox_->currentData().toChar();
    // An empty sheet box has index -1, which becomes sheet 0.
    settings_.sheet = std::max(0, sheetBox_->currentIndex());
    // Cleared first, so that a source that fails to open leaves no columns of the previous one in
    // the mapping or the preview.
    header_.clear();
    try {
        const auto source = openSource(device_, settings_, Reach::FirstRows);
        header_ = source->header();
        // Must be hidden before refreshPreview runs, which stops early while a problem is shown.
        problem_->hide();
        // The import reads every row; the count it needs first is made while the user looks.
        if (settings_.kind == FileKind::Workbook && (!stringUses_ || stringUses_->sheet() != settings_.sheet))
            stringUses_ = std::make_unique<StringUsesAhead>(fileName_, settings_.sheet);
    } catch (const ImportError& e) {
        problem_->setText(e.message());
        problem_->show();
    }
    fillMapping(header_);
    refreshPreview();
}

void ImportWindow::fillMapping(const QStringList& header) {
    const Mapping guessed = guessMapping(header);
    mappingGrid_->setRowCount(static_cast<int>(header.size()));
    // Only the pointers are dropped here; the boxes belong to the grid, which deletes an old one
    // when setCellWidget replaces it.
    targets_.clear();
    for (int i = 0; i < header.size(); ++i) {
        mappingGrid_->setItem(i, 0, new QTableWidgetItem(header.at(i)));
        auto* box = new QComboBox(mappingGrid_);
        box->setObjectName(QStringLiteral("importTarget%1").arg(i));
        box->addItem(texts::kIgnoreColumn, kIgnored);
        for (int column : targetColumns()) box->addItem(columnTitle(column), column);
        // Set before the signal is connected, so the guesses do not each refresh the preview;
        // changeSource does that once after all boxes exist.
        box->setCurrentIndex(box->findData(guessed.at(static_cast<std::size_t>(i))));
        connect(box, &QComboBox::currentIndexChanged, this, &ImportWindow::refreshPreview);
        mappingGrid_->setCellWidget(i, 1, box);
        targets_.push_back(box);
    }
}

// Entry i is the target of the file's column i, because targets_ is filled in header order. With
// three columns and the middle one ignored, the result is {first target, kIgnored, third target}.
Mapping ImportWindow::mapping() const {
    Mapping mapping;
    for (QComboBox* box : targets_) mapping.push_back(box->currentData().toInt());
    return mapping;
}

// Starts from a copy of options_, so the day's date and the formats given to the constructor pass
// through unchanged.
ImportOptions ImportWindow::options() const {
    ImportOptions options = options_;
    options.duplicates = duplicatesBox_->currentIndex() == 1 ? DuplicatePolicy::Add : DuplicatePolicy::Skip;
    options.problems = problemsBox_->currentIndex() == 1 ? ProblemPolicy::Stop : ProblemPolicy::SkipRow;
    return options;
}

void ImportWindow::refreshPreview() {
    preview_->clear();
    preview_->setRowCount(0);
    QStringList labels = {texts::kRowColumn, texts::kStatusColumn};
    // Two columns of the window's own come first, so the file's column c stands in c + 2: a header
    // of three gives five columns.
    labels += header_;
    preview_->setColumnCount(static_cast<int>(labels.size()));
    preview_->setHorizontalHeaderLabels(labels);
    if (!problem_->isHidden()) return;
    std::vector<PreviewRow> rows;
    try {
        const auto source = openSource(device_, settings_, Reach::FirstRows);
        rows = previewRows(*source, mapping(), options_, index_, kPreviewRows);
    } catch (const ImportError& e) {
        // Only changeSource hides the label again, so until a source setting changes, later
        // mapping changes stop at the check above and the table stays empty.
        problem_->setText(e.message());
        problem_->show();
        return;
    }
    preview_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const PreviewRow& row = rows[static_cast<std::size_t>(r)];
        QStringList flags;
        for (const Problem& problem : row.checked.problems) flags << problem.text();
        // The duplicate is named only when no rule is broken; several problems are joined into one
        // text with "; ".
        if (flags.isEmpty() && row.duplicate) flags << texts::kFlagDuplicate.arg(row.duplicate.text());
        const QString status = flags.isEmpty() ? texts::kFlagOk : flags.join(QStringLiteral("; "));
        preview_->setItem(r, 0, new QTableWidgetItem(QString::number(row.row)));
        preview_->setItem(r, 1, new QTableWidgetItem(status));
        // Cells beyond the header's width are not shown: with five columns, c stops at 2.
        for (int c = 0; c < row.cells.size() && c + 2 < preview_->columnCount(); ++c)
            preview_->setItem(r, c + 2, new QTableWidgetItem(row.cells.at(c)));
        const bool refused = !row.checked.problems.empty();
        if (refused || row.duplicate) {
            for (int c = 0; c < preview_->columnCount(); ++c) {
                // A row shorter than the header has no items in its last columns; empty ones are
                // made so that the colour covers the whole row.
                if (!preview_->item(r, c)) preview_->setItem(r, c, new QTableWidgetItem);
                preview_->item(r, c)->setBackground(refused ? kRefusedColour : kDuplicateColour);
            }
        }
    }
    preview_->resizeColumnsToContents();
}

// A record needs its name column mapped, or the window stays open with a message. The second check
// is silent because the label already gives the reason.
void ImportWindow::start() {
    if (!maps(mapping(), db::schema::kNameColumn)) {
        ui::showMessage(texts::kNoNameMapped);
        return;
    }
    if (!problem_->isHidden()) return;
    accept();
}

}  // namespace importing::gui

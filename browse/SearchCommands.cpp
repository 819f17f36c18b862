#include "browse/SearchCommands.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "browse/BrowseTexts.h"
#include "browse/RecordGrid.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "text/Gbk.h"
#include "ui/Handlers.h"
#include "ui/Messages.h"
#include "ui/StatusPanels.h"
#include "ui/Widgets.h"

namespace browse {

namespace {

// Column names match as the database matches them: A-Z without regard to case,
// every other byte exactly.
bool SameColumnName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

void RefuseSearch() { ui::showMessage(texts::kSearchRefused); }

}  // namespace

SearchCommands::SearchCommands(db::Database& database, RecordGrid& grid, const Controls& controls,
                               ui::StatusPanels& status, ui::DefaultButton& defaultButton,
                               QObject* parent)
    : QObject(parent),
      database_(database),
      grid_(grid),
      controls_(controls),
      status_(status),
      defaultButton_(defaultButton) {
    ui::onClick(controls_.ButtonSearch, this, [this] { search(); });
    connect(controls_.ComboBoxSearch, &QComboBox::editTextChanged, this, &SearchCommands::keywordChanged);
}

void SearchCommands::fillColumnList(const std::vector<std::string>& columns) {
    // Emptying the list must not touch the text the chooser shows.
    const QString shown = controls_.ComboBoxDB->currentText();
    controls_.ComboBoxDB->clear();
    for (const auto& column : columns) controls_.ComboBoxDB->addItem(text::fromGbk(column));
    controls_.ComboBoxDB->setCurrentIndex(-1);
    controls_.ComboBoxDB->setEditText(shown);
}

void SearchCommands::search() {
    const QString keywordText = controls_.ComboBoxSearch->currentText();
    const QString columnText = controls_.ComboBoxDB->currentText();
    if (keywordText.isEmpty() || columnText.isEmpty()) return RefuseSearch();
    // A text that code page 936 cannot hold names no column and matches no value.
    const auto column = text::toGbk(columnText);
    const auto keyword = text::toGbk(keywordText);
    if (!column || !keyword) return RefuseSearch();
    std::vector<std::string> columns;
    database_.GetFieldNames(db::schema::kInfo, columns);
    // The statement names the column as the table spells it: on the server a
    // quoted name matches its own spelling only ("qq" is not the column QQ).
    auto named = std::find(columns.begin(), columns.end(), *column);
    if (named == columns.end())
        named = std::find_if(columns.begin(), columns.end(), [&](const std::string& c) { return SameColumnName(c, *column); });
    if (named == columns.end()) return RefuseSearch();
    db::Dataset& query = grid_.dataset();
    query.Close();
    query.SetSQL(database_.SearchStatement(*named));
    query.SetParams({db::schema::SearchPattern(*keyword)});
    query.Open();
    grid_.arrangeColumns();
    status_.setText(0, texts::FoundCount(query.RecordCount()));
}

void SearchCommands::keywordChanged() { defaultButton_.set(controls_.ButtonSearch); }

}  // namespace browse

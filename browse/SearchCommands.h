#pragma once
#include <QObject>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;

namespace db {
class Database;
}
namespace ui {
class DefaultButton;
class StatusPanels;
}

namespace browse {

class RecordGrid;

// The one-column keyword search of the search strip.
class SearchCommands : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QComboBox* ComboBoxDB;
        QComboBox* ComboBoxSearch;
        QAbstractButton* ButtonSearch;
    };

    SearchCommands(db::Database& database, RecordGrid& grid, const Controls& controls,
                   ui::StatusPanels& status, ui::DefaultButton& defaultButton, QObject* parent);

    // Start-up: the column chooser's list becomes `columns` (those of `info`); its text stays.
    void fillColumnList(const std::vector<std::string>& columns);
    // Shows the rows of `info` whose chosen column holds the keyword.
    void search();

private:
    // The first change of the keyword makes the search the window's default.
    void keywordChanged();

    db::Database& database_;
    RecordGrid& grid_;
    Controls controls_;
    ui::StatusPanels& status_;
    ui::DefaultButton& defaultButton_;
};

}  // namespace browse

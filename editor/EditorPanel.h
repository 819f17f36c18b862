#pragma once
// The floating record editor: one customer record field by field, with its
// typing rules, balance adjustment, copy on double-click and the chat and
// mail links. It loads a record and hands back the record as typed; the add,
// save and delete commands (RecordCommands) and the record card work on those
// records, never on the panel's fields.
#include <QFrame>
#include <QPalette>
#include <array>
#include <optional>
#include <string>

#include "db/CustomerRecord.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QAction;

namespace db {
class Dataset;
}

namespace editor {

class EditorPanel : public QFrame {
    Q_OBJECT
public:
    explicit EditorPanel(QWidget* parent);

    static constexpr int kFieldCount = db::CustomerRecord::kFieldCount;

    // Shows the record in the fields and makes it the selected one; `row` is
    // its 1-based row in the grid, where a save puts the cursor back.
    void load(const db::CustomerRecord& record, int row);
    // The grid's double-click: shows the panel, then loads the dataset's
    // current row. A dataset that cannot be read leaves the fields as they
    // were and throws.
    void loadCurrentRow(const db::Dataset& records);
    // Empties the fields for a new record ("+") and shows the panel.
    void clearForNewRecord();
    // The record that save and delete act on: its number, and the record as
    // the grid held it (nothing when the table no longer has every column).
    // The fields keep what they show.
    void selectRecord(const QString& number, const std::optional<db::CustomerRecord>& record);
    QString selectedNumber() const;
    const std::optional<db::CustomerRecord>& selectedRecord() const { return selectedRecord_; }

    // The record the fields show: the number it was loaded under and the
    // record as stored then. Nothing before the first load and after "+":
    // the fields then hold a new record. A save writes to this record only.
    struct ShownRecord {
        QString number;
        std::optional<db::CustomerRecord> stored;
    };
    const std::optional<ShownRecord>& shownRecord() const { return shown_; }
    // A save of the shown record went through: what is stored now is what
    // a later save, and a delete while it is selected, must find.
    void recordSaved(const std::optional<db::CustomerRecord>& stored);
    // Another client changed or deleted the shown record: a line on the
    // panel says so, and, for a change, offers to load the stored values.
    // The fields keep what they hold; loading, clearing or saving ends it.
    void noticeStoredChanged(bool deleted);
    bool noticeShown() const;
    // The grid row of the last loaded record, as text (empty before the first load).
    QString loadedRow() const;

    // The text a field shows, by the column index of `info`; the remark's
    // lines joined by CR LF, as the program has always stored them.
    QString fieldText(int column) const;
    void setFieldText(int column, const QString& text);
    // The record as the fields hold it: a field that still shows what was
    // loaded gives back the loaded bytes (a null stays null), any other its
    // text in code page 936. Nothing when a field holds a character code page
    // 936 cannot hold; `unsavableField` then names it.
    std::optional<db::CustomerRecord> typedRecord(QString* unsavableField = nullptr) const;
    // The name that messages give a field.
    static QString fieldLabel(int column);

    // A loaded text that would take the field seconds to lay out at every
    // change is shown by its beginning, read-only, and its bytes are kept as
    // they are: a line edit's whole text, or a memo line, longer than
    // kEditableLine characters, or a remark longer than kEditableText.
    static constexpr int kEditableLine = 16384;
    static constexpr int kEditableText = 2000000;
    // How much of such a text the field shows.
    static constexpr int kShownBeginning = 4096;
    // Whether the field shows only the beginning of its loaded text.
    bool showsBeginningOnly(int column) const;

signals:
    void addRequested();
    void saveRequested();
    void deleteRequested();
    void exportCardRequested();
    // The user asked for the stored values of the shown record.
    void loadStoredRequested();

private:
    // What a field showed right after it was loaded, and the stored value
    // behind it. The widget's own text is compared, not the decoded bytes: the
    // memo turns CR LF into LF, and an unchanged field must still write back
    // its bytes.
    struct Loaded {
        db::CustomerRecord::Bytes stored;
        std::string text;
        QString shown;
    };

    void buildFrame();
    void buildFields();
    void buildButtons();
    void buildTabOrder();
    void buildNotice();
    void clearNotice();
    void forgetLoaded(int column);
    void setBeginningOnly(int column, bool on, qsizetype characters);
    void addToBalance();
    void subtractFromBalance();
    void adjustBalance(bool add);
    void openChat();
    void openMail();
    // How the field's value goes into its link: as its code page 936 bytes
    // (the chat link) or as UTF-8 (a mailto: address), percent-encoded.
    enum class LinkBytes { CodePage936, Utf8 };
    void openFieldLink(int column, const QString& prefix, const QString& suffix, LinkBytes bytes,
                       const QString& emptyMessage, const QString& unusableMessage);
    void popUpHelpers();
    QWidget* field(int column) const { return fields_.at(static_cast<std::size_t>(column)); }
    // The widget's own text, before any line-break conversion.
    QString rawText(int column) const;

    QLabel* titleBand_;        // Label13, the drag area
    QLabel* title_;            // Label18
    QPushButton* closeButton_; // Button2
    QLineEdit* numberEdit_;    // ID
    QLineEdit* rowEdit_;       // HangNum, never shown
    QLineEdit* nameEdit_;      // U_Name
    QComboBox* sexBox_;        // U_Sex
    QLineEdit* cardEdit_;      // U_card
    QLineEdit* balanceEdit_;   // U_balance
    QLineEdit* joinDateEdit_;  // DateTime
    QLineEdit* editDateEdit_;  // EditDate
    QLineEdit* telEdit_;       // U_Tel
    QLineEdit* mobileEdit_;    // U_Mobile
    QLineEdit* qqEdit_;        // U_QQ
    QLineEdit* emailEdit_;     // U_Email
    QLineEdit* addressEdit_;   // U_Address
    QLineEdit* postcodeEdit_;  // U_postcode
    QPlainTextEdit* remarkMemo_;  // Beizhu
    QPushButton* addAmountButton_;       // Button5 "+"
    QPushButton* subtractAmountButton_;  // Button6 "-"
    QLineEdit* amountEdit_;              // RMBNum
    QPushButton* chatButton_;            // Button12
    QPushButton* mailButton_;            // Button13
    QPushButton* addButton_;             // Insertrecord
    QPushButton* saveButton_;            // Editrecord
    QPushButton* deleteButton_;          // Deleterecord
    QPushButton* helpersButton_;         // Button8 "辅助>"
    QMenu* helpersMenu_;                 // FuZhuMenu
    QAction* exportCardAction_;          // N12
    QLabel* notice_;                     // storedChangedNotice, on the title band
    QPushButton* loadStoredButton_;      // loadStoredButton

    std::array<QWidget*, kFieldCount> fields_{};
    std::array<std::optional<Loaded>, kFieldCount> loaded_{};
    std::array<bool, kFieldCount> beginningOnly_{};  // made read-only for a long loaded text
    std::optional<db::CustomerRecord> selectedRecord_;
    std::optional<ShownRecord> shown_;
    QPalette amountPalette_;
};

}  // namespace editor

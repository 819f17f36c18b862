#pragma once
// The floating record editor `GroupBox`: one customer record field by field,
// with its typing rules, balance adjustment, copy on double-click and the chat
// and mail links. The add / save / delete commands are RecordCommands'.
#include <QFrame>
#include <QPalette>
#include <array>
#include <optional>
#include <string>

#include "Gbk.h"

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
    // `query` is the grid's dataset, read by the double-click.
    EditorPanel(db::Dataset& query, QWidget* parent);

    // Controls, named as on the form.
    QLabel* Label13;   // title band, drag area
    QLabel* Label18;   // "添加/编辑/删除"
    QPushButton* Button2;  // "X"
    QLineEdit* ID;
    QLineEdit* HangNum;
    QLineEdit* U_Name;
    QComboBox* U_Sex;
    QLineEdit* U_card;
    QLineEdit* U_balance;
    QLineEdit* DateTime;
    QLineEdit* EditDate;
    QLineEdit* U_Tel;
    QLineEdit* U_Mobile;
    QLineEdit* U_QQ;
    QLineEdit* U_Email;
    QLineEdit* U_Address;
    QLineEdit* U_postcode;
    QPlainTextEdit* Beizhu;
    QPushButton* Button5;   // "+" balance
    QPushButton* Button6;   // "-" balance
    QLineEdit* RMBNum;
    QPushButton* Button12;  // chat link
    QPushButton* Button13;  // mail link
    QPushButton* Insertrecord;
    QPushButton* Editrecord;
    QPushButton* Deleterecord;
    QPushButton* Button8;   // "辅助>"
    QMenu* FuZhuMenu;
    QAction* N12;           // "导出文本文件"

    // Handlers.
    void DBGrid1DblClick();
    void Button_AddDbClick();
    void Button2Click();
    void Button5Click();
    void Button6Click();
    void Button12Click();
    void Button13Click();
    void Button8Click();

    // The code page 936 bytes to write for a control's current text: the bytes
    // it was loaded with while it shows them unchanged, else its text encoded.
    // Nothing when the text has a character code page 936 cannot hold.
    std::optional<std::string> BytesOf(const QWidget* control) const;
    // The text of a control (line edit, the sex combo box, the remark memo).
    // The memo's lines are joined by CR LF, as the program has always stored them.
    QString TextOf(const QWidget* control) const;

    // The fields the double-click loads, by the column index of `info`.
    static constexpr int kFieldCount = 14;
    QWidget* FieldAt(int index) const { return fields_.at(static_cast<std::size_t>(index)); }
    // The label text that names a field in messages ("姓名", "QQ", ...).
    QString FieldLabel(const QWidget* control) const;

    // A loaded text that would take the field seconds to lay out at every
    // change is shown by its beginning, read-only, and its bytes are kept as
    // they are: a line edit's whole text, or a memo line, longer than
    // kEditableLine characters, or a remark longer than kEditableText.
    static constexpr int kEditableLine = 16384;
    static constexpr int kEditableText = 2000000;
    // How much of such a text the field shows.
    static constexpr int kShownBeginning = 4096;
    // Whether the field shows only the beginning of its loaded text.
    bool ShowsBeginningOnly(const QWidget* control) const;

private:
    // What a field showed right after it was loaded, and the bytes behind it.
    // The widget's own text is compared, not the decoded bytes: the memo turns
    // CR LF into LF, and an unchanged field must still write back its bytes.
    struct Loaded {
        text::LoadedText bytes;
        QString shown;
        bool active = false;
        bool beginningOnly = false;  // the field was made read-only for it
    };

    void BuildFrame();
    void BuildFields();
    void BuildButtons();
    void BuildTabOrder();
    void ForgetLoaded(const QWidget* control);
    void SetBeginningOnly(QWidget* field, Loaded& loaded, bool on);
    void AdjustBalance(bool add);
    void OpenFieldLink(QLineEdit* field, const QString& prefix, const QString& suffix, const QString& emptyMessage,
                       const QString& unusableMessage);
    // The widget's own text, before any line-break conversion.
    QString RawTextOf(const QWidget* control) const;
    int IndexOf(const QWidget* control) const;

    db::Dataset& query_;
    std::array<QWidget*, kFieldCount> fields_{};
    std::array<Loaded, kFieldCount> loaded_{};
    QPalette amountPalette_;
};

}  // namespace editor

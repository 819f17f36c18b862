/*
 * Looks up the widgets, menu and action of the editor panel by object name, so a test can read and
 * drive them without access to the panel's own members. EditorControls resolves its public
 * pointers once, in its constructor, through FindIn; FieldAt instead searches again on each call,
 * taking the name from the editor's field table. TextOf then turns a field into text that can be
 * compared with a stored cell.
 */
#pragma once
// The controls of the window's parts, found by their form names as a person
// tracing a behaviour finds them. The parts keep their widgets private.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "editor/EditorFields.h"

namespace testing_support {

// Searches children at any depth and matches both the name and the type T, so a control of the
// right name but another class also counts as not found. Throwing here names the control, where a
// null pointer would crash later in the test.
template <class T>
T* FindIn(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found) throw std::logic_error(std::string("no control named ") + name);
    return found;
}

// The record editor panel `GroupBox`.
struct EditorControls {
    // One name that is not found throws out of the constructor, so an EditorControls that exists
    // has no null pointers.
    explicit EditorControls(const QObject* panel)
        : Label13(FindIn<QLabel>(panel, "Label13")),
          Label18(FindIn<QLabel>(panel, "Label18")),
          Button2(FindIn<QPushButton>(panel, "Button2")),
          ID(FindIn<QLineEdit>(panel, "ID")),
          HangNum(FindIn<QLineEdit>(panel, "HangNum")),
          U_Name(FindIn<QLineEdit>(panel, "U_Name")),
          U_Sex(FindIn<QComboBox>(panel, "U_Sex")),
          U_card(FindIn<QLineEdit>(panel, "U_card")),
          U_balance(FindIn<QLineEdit>(panel, "U_balance")),
          DateTime(FindIn<QLineEdit>(panel, "DateTime")),
          EditDate(FindIn<QLineEdit>(panel, "EditDate")),
          U_Tel(FindIn<QLineEdit>(panel, "U_Tel")),
          U_Mobile(FindIn<QLineEdit>(panel, "U_Mobile")),
          U_QQ(FindIn<QLineEdit>(panel, "U_QQ")),
          U_Email(FindIn<QLineEdit>(panel, "U_Email")),
          U_Address(FindIn<QLineEdit>(panel, "U_Address")),
          U_postcode(FindIn<QLineEdit>(panel, "U_postcode")),
          Beizhu(FindIn<QPlainTextEdit>(panel, "Beizhu")),
          Button5(FindIn<QPushButton>(panel, "Button5")),
          Button6(FindIn<QPushButton>(panel, "Button6")),
          RMBNum(FindIn<QLineEdit>(panel, "RMBNum")),
          Button12(FindIn<QPushButton>(panel, "Button12")),
          Button13(FindIn<QPushButton>(panel, "Button13")),
          Insertrecord(FindIn<QPushButton>(panel, "Insertrecord")),
          Editrecord(FindIn<QPushButton>(panel, "Editrecord")),
          Deleterecord(FindIn<QPushButton>(panel, "Deleterecord")),
          Button8(FindIn<QPushButton>(panel, "Button8")),
          FuZhuMenu(FindIn<QMenu>(panel, "FuZhuMenu")),
          N12(FindIn<QAction>(panel, "N12")),
          panel_(panel) {}

    // The pointers are borrowed: Qt's object tree owns the controls, and they dangle once the
    // panel is gone.
    QLabel* Label13;
    QLabel* Label18;
    QPushButton* Button2;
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
    QPushButton* Button5;
    QPushButton* Button6;
    QLineEdit* RMBNum;
    QPushButton* Button12;
    QPushButton* Button13;
    QPushButton* Insertrecord;
    QPushButton* Editrecord;
    QPushButton* Deleterecord;
    QPushButton* Button8;
    QMenu* FuZhuMenu;
    QAction* N12;

    // The editor's fields by the column order of `info`, from the editor's table of fields.
    QWidget* FieldAt(int column) const { return FindIn<QWidget>(panel_, editor::editorField(column).objectName); }

private:
    // Kept for FieldAt, so the panel has to outlive this object.
    const QObject* panel_;
};

// The text a field shows (the memo's line breaks as CR LF, as stored).
inline QString TextOf(const QWidget* field) {
    // A null field fails the three casts as well and ends as an empty string.
    if (auto* edit = qobject_cast<const QLineEdit*>(field)) return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(field)) return combo->currentText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(field)) {
        // Qt separates the memo's lines with a single LF, so "a\nb" becomes "a\r\nb".
        return memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    }
    return {};
}

}  // namespace testing_support

#pragma once
// What a user does in the window, as the fault tests need it: pick a record,
// load it into the editor, type into a field, run a menu entry.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "browse/RecordGrid.h"
#include "editor/EditorPanel.h"
#include "tests/support/WindowFixture.h"

namespace faults {

// A double-click on the row's first cell: its first click makes the record
// the selected one, the double-click loads it into the editor.
inline void LoadRecord(testing_support::WindowFixture& w, int row) {
    browse::RecordGrid* grid = w.Find<browse::RecordGrid>("DBGrid1");
    const QPoint cell = grid->visualRect(grid->model()->index(row, 0)).center();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
}

inline void SetField(QWidget* field, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setText(text);
    if (auto* combo = qobject_cast<QComboBox*>(field)) combo->setEditText(text);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) memo->setPlainText(text);
}

// The texts of the editor's fields, in the column order of `info`.
inline QStringList EditorTexts(const editor::EditorPanel& panel) {
    const testing_support::EditorControls controls(&panel);
    QStringList texts;
    for (int i = 0; i < editor::EditorPanel::kFieldCount; ++i) texts << testing_support::TextOf(controls.FieldAt(i));
    return texts;
}

}  // namespace faults

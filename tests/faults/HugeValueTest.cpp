// Values of many megabytes in one line: the grid paints them, the editor
// loads them and a save writes them back byte for byte, each in a time of the
// order of a short record's. The bounds are generous sanity bounds measured
// against a short-record baseline in the same run; speed itself is measured in
// bench/.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "editor/EditorPanel.h"
#include "text/Gbk.h"
#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "tests/faults/WindowSteps.h"

using testing_support::Customer;
using testing_support::MakeCustomer;
using testing_support::WindowFixture;

namespace {

// 10 MiB of 张 in one line, the stored value ending on a byte 0xFF that
// names no character.
std::string HugeLine() {
    std::string bytes;
    bytes.reserve(10u << 20);
    while (bytes.size() < (10u << 20) - 1) bytes += "\xD5\xC5";
    bytes += '\xFF';
    return bytes;
}

struct Timings {
    qint64 paint = 0;
    qint64 load = 0;
    qint64 save = 0;
};

// Paints the grid, loads the last record into the editor and saves it unchanged.
Timings PaintLoadAndSave(WindowFixture& w) {
    Timings t;
    browse::RecordGrid& grid = *w.Find<browse::RecordGrid>("DBGrid1");
    const int last = grid.model()->rowCount() - 1;
    QElapsedTimer clock;
    clock.start();
    grid.viewport()->repaint();
    (void)grid.grab();
    t.paint = clock.restart();
    faults::LoadRecord(w, last);
    (void)w.Find<editor::EditorPanel>("GroupBox")->grab();
    t.load = clock.restart();
    w.dialogs.clear();
    w.Find<QPushButton>("Editrecord")->click();
    t.save = clock.elapsed();
    EXPECT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.texts().join('|').toStdString();
    return t;
}

TEST(HugeValue, TenMegabyteValuesPaintLoadAndSaveBackExactly) {
    const std::string huge = HugeLine();

    // The baseline: the same steps on short records.
    Timings base;
    {
        WindowFixture w({MakeCustomer("张三", 1), MakeCustomer("李四", 2)});
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        w.Form().show();
        base = PaintLoadAndSave(w);
    }

    Customer big = MakeCustomer("王五", 3);
    big.remark = huge;
    big.address = huge;
    WindowFixture w({MakeCustomer("张三", 1), big});
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().show();
    const std::vector<std::string> before = w.InfoRows();
    const Timings t = PaintLoadAndSave(w);

    // Generous: without a bounded cell and a bounded field these take
    // tens of seconds.
    const qint64 bound = std::max<qint64>(3000, 50 * std::max({base.paint, base.load, base.save}));
    EXPECT_LT(t.paint, bound) << "baseline " << base.paint;
    EXPECT_LT(t.load, bound) << "baseline " << base.load;
    EXPECT_LT(t.save, bound) << "baseline " << base.save;

    // Saved unchanged, the stored bytes come back exactly.
    EXPECT_EQ(w.InfoRows(), before);

    // The grid cell shows the beginning of the text, elided; the byte that
    // names no character never reaches a cell.
    browse::RecordGrid& grid = *w.Find<browse::RecordGrid>("DBGrid1");
    const int remark = w.Form().records().FindField(db::schema::kRemark)->Index();
    const QString cell = grid.model()->index(1, remark).data().toString();
    EXPECT_EQ(cell, QString(browse::DatasetModel::kCellCharacters, QChar(0x5F20)) + QChar(0x2026));

    // The editor shows the beginning, read-only, and says why; the text it
    // stands for is the whole value.
    editor::EditorPanel& panel = *w.Find<editor::EditorPanel>("GroupBox");
    const testing_support::EditorControls controls(&panel);
    const std::pair<int, QWidget*> fields[] = {{db::schema::kRemarkColumn, controls.Beizhu},
                                               {db::schema::kAddressColumn, controls.U_Address}};
    for (const auto& [column, field] : fields) {
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_TRUE(panel.showsBeginningOnly(column));
        EXPECT_EQ(panel.typedRecord()->Stored(column), huge);
        EXPECT_EQ(panel.fieldText(column).size(), static_cast<qsizetype>((huge.size() - 1) / 2 + 1));
        EXPECT_TRUE(panel.fieldText(column).endsWith(QChar(QChar::ReplacementCharacter)));
        EXPECT_TRUE(field->toolTip().contains(QStringLiteral("内容过长")));
    }
    EXPECT_TRUE(controls.Beizhu->isReadOnly());
    EXPECT_TRUE(controls.U_Address->isReadOnly());
    EXPECT_EQ(controls.Beizhu->toPlainText().size(), editor::EditorPanel::kShownBeginning + 1);

    // Another field changed and saved: the huge values still keep their bytes.
    faults::SetField(controls.U_Tel, QStringLiteral("5550123"));
    w.dialogs.clear();
    controls.Editrecord->click();
    EXPECT_TRUE(w.dialogs.boxes.empty());
    const std::string columns = std::string(db::schema::kAddress) + "," + std::string(db::schema::kRemark);
    EXPECT_EQ(w.InfoRows(columns).at(1), huge + "|" + huge);

    // A short record loaded next is editable again.
    w.Find<QPushButton>("Refreshdata")->click();
    faults::LoadRecord(w, 0);
    EXPECT_FALSE(panel.showsBeginningOnly(db::schema::kRemarkColumn));
    EXPECT_FALSE(controls.Beizhu->isReadOnly());
    EXPECT_FALSE(controls.U_Address->isReadOnly());
    EXPECT_TRUE(controls.U_Address->toolTip().isEmpty());
}

}  // namespace

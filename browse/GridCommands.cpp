#include "browse/GridCommands.h"

#include <QAbstractButton>
#include <QLineEdit>

#include "browse/RecordGrid.h"
#include "db/Schema.h"
#include "text/Gbk.h"
#include "ui/Handlers.h"
#include "ui/StatusPanels.h"

namespace browse {

QString RecordCountText(int count) { return QStringLiteral("共有%1 条记录").arg(count); }

GridCommands::GridCommands(RecordGrid& grid, const GridButtons& buttons, ui::StatusPanels& status,
                           QLineEdit& id, QObject* parent)
    : QObject(parent), grid_(grid), buttons_(buttons), status_(status), id_(id) {
    ui::OnClick(buttons_.Refreshdata, this, [this] { RefreshdataClick(); });
    ui::OnClick(buttons_.DBGridPaiLie, this, [this] { DBGridPaiLieClick(); });
    ui::OnClick(buttons_.Firstrecord, this, [this] { FirstrecordClick(); });
    ui::OnClick(buttons_.Lastrecord, this, [this] { LastrecordClick(); });
    ui::OnClick(buttons_.ShangYiTiao, this, [this] { ShangYiTiaoClick(); });
    ui::OnClick(buttons_.XiaYiTiao, this, [this] { XiaYiTiaoClick(); });
    connect(&grid_, &RecordGrid::CellClicked, this, [this] { ui::RunGuarded([this] { DBGrid1CellClick(); }); });
}

void GridCommands::RefreshdataClick() {
    db::Dataset& query = grid_.Dataset();
    query.Close();
    query.SetSQL(db::schema::kSelectAll);
    query.Open();
    buttons_.DBGridPaiLie->click();
    status_.SetText(0, RecordCountText(query.RecordCount()));
}

void GridCommands::DBGridPaiLieClick() { grid_.ArrangeColumns(); }

void GridCommands::FirstrecordClick() { grid_.Dataset().First(); }

void GridCommands::LastrecordClick() { grid_.Dataset().Last(); }

void GridCommands::ShangYiTiaoClick() { grid_.Dataset().MoveBy(-1); }

void GridCommands::XiaYiTiaoClick() { grid_.Dataset().MoveBy(1); }

void GridCommands::DBGrid1CellClick() {
    const db::Dataset& query = grid_.Dataset();
    const QString number = query.Active() && query.FieldCount() > 0
                               ? text::FromGbk(query.Fields(db::schema::kNumberColumn).Text())
                               : QString();
    id_.setText(number);
    status_.SetText(3, QStringLiteral("您选中了第") + number + QStringLiteral("条记录"));
}

}  // namespace browse

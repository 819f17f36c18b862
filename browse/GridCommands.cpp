#include "GridCommands.h"

#include <QAbstractButton>
#include <QLineEdit>

#include "Gbk.h"
#include "Handlers.h"
#include "RecordGrid.h"
#include "Schema.h"
#include "StatusPanels.h"

namespace browse {

QString RecordCountText(int count) { return QStringLiteral("共有%1 条记录").arg(count); }

GridCommands::GridCommands(RecordGrid& grid, const GridButtons& buttons, services::StatusPanels& status,
                           QLineEdit& id, QObject* parent)
    : QObject(parent), grid_(grid), buttons_(buttons), status_(status), id_(id) {
    services::OnClick(buttons_.Refreshdata, this, [this] { RefreshdataClick(); });
    services::OnClick(buttons_.DBGridPaiLie, this, [this] { DBGridPaiLieClick(); });
    services::OnClick(buttons_.Firstrecord, this, [this] { FirstrecordClick(); });
    services::OnClick(buttons_.Lastrecord, this, [this] { LastrecordClick(); });
    services::OnClick(buttons_.ShangYiTiao, this, [this] { ShangYiTiaoClick(); });
    services::OnClick(buttons_.XiaYiTiao, this, [this] { XiaYiTiaoClick(); });
    connect(&grid_, &RecordGrid::CellClicked, this, [this] { services::RunGuarded([this] { DBGrid1CellClick(); }); });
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

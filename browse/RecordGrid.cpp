#include "browse/RecordGrid.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWheelEvent>

#include "db/DatabaseError.h"
#include "ui/Handlers.h"

namespace browse {

namespace {

constexpr int kColumnWidths[14] = {50, 90, 40, 130, 60, 90, 90, 90, 90, 90, 90, 90, 90, 100};
constexpr int kBalanceColumn = 4;
constexpr int kRedBalanceAbove = 100000;

// Draws every cell of a red row with red text, the selected cell included.
class RedRowDelegate : public QStyledItemDelegate {
public:
    explicit RedRowDelegate(const RecordGrid& grid) : QStyledItemDelegate(const_cast<RecordGrid*>(&grid)), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (grid_.isRedRow(index.row())) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->palette.setColor(QPalette::HighlightedText, Qt::red);
        }
    }

private:
    const RecordGrid& grid_;
};

}  // namespace

RecordGrid::RecordGrid(db::Dataset& dataset, QWidget* parent)
    : QTableView(parent), model_(new DatasetModel(dataset, this)) {
    setObjectName(QStringLiteral("DBGrid1"));
    setModel(model_);
    setItemDelegate(new RedRowDelegate(*this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    // Tab and Shift+Tab go on to the next and previous control; the arrows
    // walk the cells.
    setTabKeyNavigation(false);
    // A fixed row height: the view never measures rows, whatever their number.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setFixedWidth(12);
    verticalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    QFont titleFont(QStringLiteral("宋体"));
    titleFont.setPixelSize(13);
    horizontalHeader()->setFont(titleFont);
    connect(model_, &DatasetModel::currentRowMoved, this, &RecordGrid::followDataset);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit cellClicked();
    });
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this] { emit doubleClicked(); });
}

void RecordGrid::arrangeColumns() {
    const int columns = std::min(model_->columnCount(), 14);
    for (int i = 0; i < columns; ++i) setColumnWidth(i, kColumnWidths[i]);
    // Columns past the fixed ones get the width a fresh load gives them.
    for (int i = columns; i < model_->columnCount(); ++i) setColumnWidth(i, horizontalHeader()->defaultSectionSize());
}

void RecordGrid::makeFirstColumnCurrent() {
    const int row = currentIndex().isValid() ? currentIndex().row() : dataset().RecNo() - 1;
    if (row < 0 || row >= model_->rowCount() || model_->columnCount() == 0) return;
    setCurrentIndex(model_->index(row, 0));
}

void RecordGrid::installWheelHook() {
    if (wheelHook_) return;
    wheelHook_ = true;
    viewport()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);
}

bool RecordGrid::isRedRow(int row) const {
    db::Dataset& records = dataset();
    if (!records.Active() || records.RecordCount() < 2 || records.FieldCount() <= kBalanceColumn) return false;
    db::Dataset::DrawRowScope drawing(records, row);
    try {
        return records.Fields(kBalanceColumn).AsInteger() > kRedBalanceAbove;
    } catch (const db::DatabaseError&) {
        return false;  // a balance that is not a whole number is drawn normally
    }
}

bool RecordGrid::eventFilter(QObject* watched, QEvent* event) {
    if (wheelHook_ && event->type() == QEvent::Wheel) {
        const int distance = static_cast<QWheelEvent*>(event)->angleDelta().y();
        ui::runGuarded([this, distance] { moveByWheel(distance); });
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// One wheel event moves exactly one row: towards the user forward, away back.
void RecordGrid::moveByWheel(int wheelDistance) { dataset().MoveBy(wheelDistance < 0 ? 1 : -1); }

void RecordGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void RecordGrid::contextMenuEvent(QContextMenuEvent* event) {
    if (!popup_) return;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        popUpAtCurrentCell();
    } else {
        popup_->popup(event->globalPos());
    }
}

void RecordGrid::popUpAtCurrentCell() {
    if (!popup_) return;
    const QRect cell = visualRect(currentIndex());
    const QPoint at = cell.isValid() ? cell.bottomLeft() : QPoint(0, 0);
    popup_->popup(viewport()->mapToGlobal(at));
}

void RecordGrid::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        popUpAtCurrentCell();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        // Taken here: the window's default button (the search) never sees it.
        event->accept();
        if (currentIndex().isValid()) emit openRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}

void RecordGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (following_ || !current.isValid() || !dataset().Active()) return;
    const int distance = current.row() - (dataset().RecNo() - 1);
    if (distance != 0) ui::runGuarded([this, distance] { dataset().MoveBy(distance); });
}

// A walk through many rows in one handler (the workbook export) moves the
// cursor at every step; the highlight and the scrolling follow once, to where
// it stopped, as soon as the event loop runs, instead of at every step.
void RecordGrid::scrollSoon() {
    if (scrollPending_) return;
    scrollPending_ = true;
    QTimer::singleShot(0, this, [this] {
        scrollPending_ = false;
        const QModelIndex current = currentIndex();
        if (!current.isValid()) return;
        const bool wasFollowing = following_;
        following_ = true;
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        following_ = wasFollowing;
        scrollTo(current);
    });
}

void RecordGrid::followDataset(int row) {
    following_ = true;
    verticalHeader()->viewport()->update();
    if (row >= 0) {
        const int column = std::max(currentIndex().column(), 0);
        const QModelIndex index = model_->index(row, std::min(column, std::max(model_->columnCount() - 1, 0)));
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        scrollSoon();
    } else {
        setCurrentIndex(QModelIndex());
    }
    following_ = false;
}

}  // namespace browse

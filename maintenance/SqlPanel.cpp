#include "maintenance/SqlPanel.h"

#include <QMimeData>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QPushButton>
#include <exception>
#include <optional>
#include <string>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "maintenance/SqlResultModel.h"
#include "maintenance/MaintenanceTexts.h"
#include "text/Gbk.h"
#include "ui/Handlers.h"
#include "ui/Messages.h"
#include "ui/RecordsView.h"
#include "ui/Widgets.h"
#include "ui/Progress.h"

namespace maintenance {

namespace {

// The busy cursor while a statement runs; whichever way the run ends, the
// cursor is given back exactly once.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { Restore(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    void Restore() {
        if (active_) QApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = true;
};

// The memo refuses a paste or a drop that would make it longer than the limit,
// with a message naming the limit, and keeps its text.
class SqlMemo : public QPlainTextEdit {
public:
    explicit SqlMemo(QWidget* parent) : QPlainTextEdit(parent) {}

protected:
    void insertFromMimeData(const QMimeData* source) override {
        if (source && source->hasText()) {
            const qsizetype replaced = textCursor().selectedText().size();
            const qsizetype after = document()->characterCount() - 1 - replaced + source->text().size();
            if (after > SqlPanel::kMemoLimit) {
                ui::showMessage(texts::PasteTooLong(SqlPanel::kMemoLimit));
                return;
            }
        }
        QPlainTextEdit::insertFromMimeData(source);
    }
};

// Lets the progress window answer while the statement runs, and stops the
// statement once its cancel button was pressed.
class StatementProgress : public db::StatementWatcher {
public:
    explicit StatementProgress(QWidget* parent)
        : watch_(ui::currentProgressWindows().watch(
              {texts::kRunningCaption, texts::kRunningLabel, texts::kCancelCaption, 500, parent})) {}

    bool KeepRunning() override {
        if (!cancelled_ && !watch_->keepGoing()) cancelled_ = true;
        return !cancelled_;
    }
    bool Cancelled() const { return cancelled_; }

private:
    std::unique_ptr<ui::ProgressWatch> watch_;
    bool cancelled_ = false;
};

}  // namespace

SqlPanel::SqlPanel(db::Dataset& sqlQuery, ui::RecordsView& view, QWidget* parent)
    : QFrame(parent), sqlQuery_(sqlQuery), view_(view) {
    setObjectName(QStringLiteral("SQLRun"));
    setAccessibleName(texts::kRunningCaption);
    resize(377, 89);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, QColor(192, 220, 192));
    setPalette(shade);
    setAutoFillBackground(true);
    setCursor(Qt::SizeAllCursor);

    sqlQuery_.SetHoldLimits(kHeldRows, kHeldBytes);

    memo_ = new SqlMemo(this);
    memo_->setObjectName(QStringLiteral("MemoSql"));
    memo_->setGeometry(8, 14, 305, 61);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo_->setTabChangesFocus(true);
    memo_->setPlainText(texts::kStartStatement);
    memo_->setAccessibleName(texts::kMemoName);

    runButton_ = ui::makeButton(this, "ButtonSqlRun", texts::kRunCaption, QRect(319, 6, 50, 25));
    templatesButton_ = ui::makeButton(this, "Button9", texts::kInsertCaption, QRect(319, 32, 50, 25));
    hideButton_ = ui::makeButton(this, "Button7", texts::kHideCaption, QRect(319, 58, 50, 25));
    // The panel's size-all cursor marks its free surface only.
    for (QPushButton* button : {runButton_, templatesButton_, hideButton_}) button->setCursor(Qt::ArrowCursor);
    setTabOrder(memo_, runButton_);
    setTabOrder(runButton_, hideButton_);
    setTabOrder(hideButton_, templatesButton_);
    // Opened from the menu, the panel hands the focus to the memo.
    setFocusProxy(memo_);

    templatesMenu_ = ui::makeMenu(this, "SqlMenu");
    QAction* selectTemplate = ui::makeAction(templatesMenu_, "N10", texts::kSelectEntry);
    QAction* likeTemplate = ui::makeAction(templatesMenu_, "N11", texts::kLikeEntry);
    QAction* deleteTemplate = ui::makeAction(templatesMenu_, "N13", texts::kDeleteEntry);
    templatesButton_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(templatesButton_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { templatesMenu_->popup(templatesButton_->mapToGlobal(at)); });

    ui::onClick(runButton_, this, [this] { runStatement(); });
    ui::onClick(templatesButton_, this, [this] { popUpTemplates(); });
    connect(hideButton_, &QPushButton::clicked, this, &QWidget::hide);
    connect(selectTemplate, &QAction::triggered, this, [this] { useTemplate(texts::kSelectTemplate); });
    connect(likeTemplate, &QAction::triggered, this, [this] { useTemplate(texts::kLikeTemplate); });
    connect(deleteTemplate, &QAction::triggered, this, [this] { useTemplate(texts::kDeleteTemplate); });

    // Below the memo, once a statement ran: what it returned or did.
    resultModel_ = new SqlResultModel(this);
    resultGrid_ = new QTableView(this);
    resultGrid_->setObjectName(QStringLiteral("sqlResultGrid"));
    resultGrid_->setAccessibleName(texts::kResultName);
    resultGrid_->setModel(resultModel_);
    resultGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultGrid_->setTabKeyNavigation(false);
    resultGrid_->verticalHeader()->setDefaultSectionSize(18);
    resultGrid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    resultGrid_->setGeometry(8, 82, 361, 150);
    resultGrid_->setCursor(Qt::ArrowCursor);
    resultGrid_->hide();
    resultNote_ = new QLabel(this);
    resultNote_->setObjectName(QStringLiteral("sqlResultNote"));
    resultNote_->setTextFormat(Qt::PlainText);
    resultNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultNote_->setGeometry(8, 236, 361, 20);
    resultNote_->hide();
    setTabOrder(templatesButton_, resultGrid_);

    // The memo and the buttons take their own mouse presses; the rest of the
    // panel is the handle.
    new ui::DragHandle(this, this);
    hide();
}

void SqlPanel::runStatement() {
    view_.catchUp();
    sqlQuery_.ClearSQL();
    sqlQuery_.Close();
    db::Database::ChangeWatch written(sqlQuery_.GetDatabase(), std::string(db::schema::kInfo),
                                      ui::RecordsView::kMostRowsPatched);
    resultModel_->clear();
    long long touched = 0;
    {
        BusyCursor busy;
        // The memo's lines go to the engine joined by CR LF; a character that
        // code page 936 cannot hold makes a statement that cannot run.
        QString statement = memo_->toPlainText();
        statement.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        const std::optional<std::string> bytes = text::toGbk(statement);
        bool done = false;
        bool cancelled = false;
        QString engineMessage;
        // One statement at a time: of several, the engine would run the
        // first and drop the rest without a word.
        if (bytes && sqlQuery_.GetDatabase().HasSeveralStatements(*bytes)) {
            busy.Restore();
            ui::showMessage(texts::kSeveralStatementsRefused);
            throw ui::SilentAbort{};
        }
        if (bytes) {
            sqlQuery_.SetSQL(*bytes);
            // The statement runs once: a failing or stopped statement is never
            // tried a second time (a statement without rows opens as well).
            StatementProgress progress(window());
            try {
                db::Database::WatchScope watching(sqlQuery_.GetDatabase(), progress);
                const long long changesBefore = sqlQuery_.GetDatabase().TotalChanges();
                sqlQuery_.Open();
                touched = sqlQuery_.GetDatabase().TotalChanges() - changesBefore;
                done = true;
            } catch (const db::DatabaseError& error) {
                engineMessage = text::fromGbk(error.Message());
            } catch (const std::exception& error) {
                engineMessage = QString::fromLocal8Bit(error.what());
            }
            cancelled = progress.Cancelled() && !done;
        }
        busy.Restore();
        // Stopped by the user: nothing changed and nothing more to say.
        if (cancelled) throw ui::SilentAbort{};
        if (!done) {
            // The engine's own words under the editor's message.
            showFailure(engineMessage);
            ui::showMessage(texts::kStatementFailed, engineMessage);
            throw ui::SilentAbort{};
        }
    }
    // "begin", "savepoint" and the like leave a transaction open: every later
    // save would wait in it, unseen, and be lost when the program ends.
    db::Database& database = sqlQuery_.GetDatabase();
    if (database.InTransaction()) {
        sqlQuery_.Close();
        database.RollBack();
        ui::showMessage(texts::kTransactionRefused);
        throw ui::SilentAbort{};
    }
    showOutcome(touched);
    view_.refresh(written.Changes());
}

void SqlPanel::growForResult() {
    if (height() < kHeightWithResult) resize(width(), kHeightWithResult);
    resultNote_->show();
}

void SqlPanel::showOutcome(long long touched) {
    growForResult();
    if (sqlQuery_.FieldCount() == 0) {
        // A statement without a result: what it changed.
        resultGrid_->hide();
        resultNote_->setText(texts::RowsTouched(touched));
        return;
    }
    resultModel_->show(sqlQuery_, kHeldRows);
    resultGrid_->show();
    resultNote_->setText(sqlQuery_.Cut() ? texts::ResultCut(resultModel_->rowCount())
                                         : texts::ResultRows(resultModel_->rowCount()));
}

void SqlPanel::showFailure(const QString& engineMessage) {
    growForResult();
    resultGrid_->hide();
    resultNote_->setText(engineMessage);
}

void SqlPanel::popUpTemplates() { ui::popupAtCursor(templatesMenu_); }

void SqlPanel::useTemplate(const QString& statement) {
    // The template becomes the only line, with an empty line after it. A
    // shared database's server knows names in brackets as no quoting: there
    // they stand in double quotes, the standard's.
    QString text = statement;
    if (sqlQuery_.GetDatabase().IsShared()) {
        text.replace(QLatin1Char('['), QLatin1Char('"'));
        text.replace(QLatin1Char(']'), QLatin1Char('"'));
    }
    memo_->setPlainText(text + QLatin1Char('\n'));
}

}  // namespace maintenance

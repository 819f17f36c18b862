#include "SqlPanel.h"

#include <QAbstractButton>
#include <QMimeData>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>
#include <optional>
#include <string>

#include "Dataset.h"
#include "Gbk.h"
#include "app/services/Progress.h"
#include "db/Database.h"
#include "Handlers.h"
#include "Messages.h"
#include "Texts.h"
#include "Widgets.h"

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
                services::ShowMessage(texts::PasteTooLong(SqlPanel::kMemoLimit));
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
        : watch_(services::CurrentProgressWindows().Watch(
              {texts::RunningCaption(), texts::RunningLabel(), texts::CancelCaption(), 500, parent})) {}

    bool KeepRunning() override {
        if (!cancelled_ && !watch_->KeepGoing()) cancelled_ = true;
        return !cancelled_;
    }
    bool Cancelled() const { return cancelled_; }

private:
    std::unique_ptr<services::ProgressWatch> watch_;
    bool cancelled_ = false;
};

QPushButton* MakeButton(const QString& caption, const char* name, const QRect& geometry, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // The panel's size-all cursor marks its free surface only.
    button->setCursor(Qt::ArrowCursor);
    return button;
}

QAction* MakeEntry(const QString& caption, const char* name, QMenu* menu) {
    auto* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

}  // namespace

SqlPanel::SqlPanel(db::Dataset& sqlQuery, QAbstractButton& refreshdata, QWidget* parent)
    : QFrame(parent), sqlQuery_(sqlQuery), refreshdata_(refreshdata) {
    setObjectName(QStringLiteral("SQLRun"));
    resize(377, 89);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, QColor(192, 220, 192));
    setPalette(shade);
    setAutoFillBackground(true);
    setCursor(Qt::SizeAllCursor);

    sqlQuery_.SetHoldLimits(kHeldRows, kHeldBytes);

    MemoSql = new SqlMemo(this);
    MemoSql->setObjectName(QStringLiteral("MemoSql"));
    MemoSql->setGeometry(8, 14, 305, 61);
    MemoSql->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoSql->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoSql->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoSql->setTabChangesFocus(true);
    MemoSql->setPlainText(texts::StartStatement());

    ButtonSqlRun = MakeButton(texts::RunCaption(), "ButtonSqlRun", QRect(319, 6, 50, 25), this);
    Button9 = MakeButton(texts::InsertCaption(), "Button9", QRect(319, 32, 50, 25), this);
    Button7 = MakeButton(texts::HideCaption(), "Button7", QRect(319, 58, 50, 25), this);
    setTabOrder(MemoSql, ButtonSqlRun);
    setTabOrder(ButtonSqlRun, Button7);
    setTabOrder(Button7, Button9);

    SqlMenu = new QMenu(this);
    SqlMenu->setObjectName(QStringLiteral("SqlMenu"));
    N10 = MakeEntry(texts::SelectEntry(), "N10", SqlMenu);
    N11 = MakeEntry(texts::LikeEntry(), "N11", SqlMenu);
    N13 = MakeEntry(texts::DeleteEntry(), "N13", SqlMenu);
    Button9->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Button9, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { SqlMenu->popup(Button9->mapToGlobal(at)); });

    services::OnClick(ButtonSqlRun, this, [this] { ButtonSqlRunClick(); });
    services::OnClick(Button9, this, [this] { Button9Click(); });
    services::OnClick(Button7, this, [this] { Button7Click(); });
    services::OnTriggered(N10, this, [this] { N10Click(); });
    services::OnTriggered(N11, this, [this] { N11Click(); });
    services::OnTriggered(N13, this, [this] { N13Click(); });

    // The memo and the buttons take their own mouse presses; the rest of the
    // panel is the handle.
    new services::DragHandle(this, this);
    hide();
}

void SqlPanel::SQL1Click() {
    show();
    raise();
}

void SqlPanel::ButtonSqlRunClick() {
    sqlQuery_.ClearSQL();
    sqlQuery_.Close();
    {
        BusyCursor busy;
        // The memo's lines go to the engine joined by CR LF; a character that
        // code page 936 cannot hold makes a statement that cannot run.
        QString statement = MemoSql->toPlainText();
        statement.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        const std::optional<std::string> bytes = text::ToGbk(statement);
        bool done = false;
        bool cancelled = false;
        if (bytes) {
            sqlQuery_.SetSQL(*bytes);
            // The statement runs once: a failing or stopped statement is never
            // tried a second time (a statement without rows opens as well).
            StatementProgress progress(window());
            try {
                db::Database::WatchScope watching(sqlQuery_.GetDatabase(), progress);
                sqlQuery_.Open();
                done = true;
            } catch (const std::exception&) {
            }
            cancelled = progress.Cancelled() && !done;
        }
        busy.Restore();
        // Stopped by the user: nothing changed and nothing more to say.
        if (cancelled) throw services::SilentAbort{};
        if (!done) {
            services::ShowMessage(texts::StatementFailed());
            throw services::SilentAbort{};
        }
    }
    refreshdata_.click();
}

void SqlPanel::Button9Click() { services::PopupAtCursor(SqlMenu); }

void SqlPanel::Button7Click() { hide(); }

void SqlPanel::UseTemplate(const QString& statement) {
    // The template becomes the only line, with an empty line after it.
    MemoSql->setPlainText(statement + QLatin1Char('\n'));
}

void SqlPanel::N10Click() { UseTemplate(texts::SelectTemplate()); }
void SqlPanel::N11Click() { UseTemplate(texts::LikeTemplate()); }
void SqlPanel::N13Click() { UseTemplate(texts::DeleteTemplate()); }

}  // namespace maintenance

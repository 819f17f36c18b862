#include "maintenance/SqlPanel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>
#include <optional>
#include <string>

#include "db/Dataset.h"
#include "maintenance/MaintenanceTexts.h"
#include "text/Gbk.h"
#include "ui/Handlers.h"
#include "ui/Messages.h"
#include "ui/Widgets.h"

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

    MemoSql = new QPlainTextEdit(this);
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

    ui::OnClick(ButtonSqlRun, this, [this] { ButtonSqlRunClick(); });
    ui::OnClick(Button9, this, [this] { Button9Click(); });
    ui::OnClick(Button7, this, [this] { Button7Click(); });
    ui::OnTriggered(N10, this, [this] { N10Click(); });
    ui::OnTriggered(N11, this, [this] { N11Click(); });
    ui::OnTriggered(N13, this, [this] { N13Click(); });

    // The memo and the buttons take their own mouse presses; the rest of the
    // panel is the handle.
    new ui::DragHandle(this, this);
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
        if (bytes) {
            sqlQuery_.SetSQL(*bytes);
            try {
                sqlQuery_.Open();
                done = true;
            } catch (const std::exception&) {
                // A statement the dataset will not open may still run as one
                // that returns no rows.
                try {
                    sqlQuery_.ExecSQL();
                    done = true;
                } catch (const std::exception&) {
                }
            }
        }
        busy.Restore();
        if (!done) {
            ui::ShowMessage(texts::StatementFailed());
            throw ui::SilentAbort{};
        }
    }
    refreshdata_.click();
}

void SqlPanel::Button9Click() { ui::PopupAtCursor(SqlMenu); }

void SqlPanel::Button7Click() { hide(); }

void SqlPanel::UseTemplate(const QString& statement) {
    // The template becomes the only line, with an empty line after it.
    MemoSql->setPlainText(statement + QLatin1Char('\n'));
}

void SqlPanel::N10Click() { UseTemplate(texts::SelectTemplate()); }
void SqlPanel::N11Click() { UseTemplate(texts::LikeTemplate()); }
void SqlPanel::N13Click() { UseTemplate(texts::DeleteTemplate()); }

}  // namespace maintenance

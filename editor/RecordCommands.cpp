#include "RecordCommands.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "Clock.h"
#include "Database.h"
#include "Dataset.h"
#include "EditorPanel.h"
#include "Gbk.h"
#include "Handlers.h"
#include "Messages.h"
#include "Platform.h"
#include "Schema.h"
#include "StatusPanels.h"
#include "Texts.h"

namespace editor {

namespace {



// While the add's guarded block clicks Refreshdata and Lastrecord, a failure
// inside those handlers must not show its box: the add answers every failure
// by rolling back without a word. The boxes are noted instead, and the add
// treats one as the failure of its block.
class QuietDialogs : public services::Dialogs {
public:
    QuietDialogs() : previous_(&services::CurrentDialogs()) { services::SetDialogs(this); }
    ~QuietDialogs() override { services::SetDialogs(previous_); }
    QuietDialogs(const QuietDialogs&) = delete;
    QuietDialogs& operator=(const QuietDialogs&) = delete;

    services::Button ShowBox(const services::Box& box) override {
        shown = true;
        return box.buttons.contains(services::Button::No) ? services::Button::No : services::Button::Ok;
    }
    std::optional<QString> AskSaveFileName(const services::SaveRequest&) override {
        shown = true;
        return std::nullopt;
    }
    std::string AskPassword(const QString&, const QString&, int) override {
        shown = true;
        return {};
    }

    bool shown = false;

private:
    services::Dialogs* previous_;
};

// Raised inside the add's guarded block when a clicked handler failed.
struct BlockFailed {};

}  // namespace

RecordCommands::RecordCommands(EditorPanel& panel, db::Database& database, db::Dataset& query,
                               QAbstractButton& refreshdata, QAbstractButton& lastrecord, QAbstractItemView& grid,
                               services::StatusPanels& status, const services::Clock& clock, QObject* parent)
    : QObject(parent),
      panel_(panel),
      database_(database),
      query_(query),
      refreshdata_(refreshdata),
      lastrecord_(lastrecord),
      grid_(grid),
      status_(status),
      clock_(clock) {
    services::OnClick(panel_.Insertrecord, this, [this] { InsertrecordClick(); });
    services::OnClick(panel_.Editrecord, this, [this] { EditrecordClick(); });
    services::OnClick(panel_.Deleterecord, this, [this] { DeleterecordClick(); });
}

void RecordCommands::InsertrecordClick() {
    const std::uint32_t start = services::CurrentPlatform().TickCount();
    EditorPanel& p = panel_;
    if (p.TextOf(p.U_Name).isEmpty()) {
        services::ShowMessage(texts::kNameEmpty);
        return;
    }
    if (p.TextOf(p.U_Sex).isEmpty()) {
        services::ShowMessage(texts::kSexEmpty);
        return;
    }
    if (p.TextOf(p.U_balance).isEmpty()) {
        services::ShowMessage(texts::kBalanceEmpty);
        p.U_balance->setText(QStringLiteral("0"));
        return;
    }
    std::optional<db::Params> values = FieldBytes(
        {p.U_Name, p.U_Sex, p.U_card, p.U_balance, p.U_postcode, p.U_Tel, p.U_Mobile, p.U_Address, p.Beizhu});
    if (!values) return;
    std::optional<db::Params> contact = FieldBytes({p.U_QQ, p.U_Email});
    if (!contact) return;
    // The date is written as the clock gives it; should the desktop's date
    // format ever hold a character that cannot be stored, the add says which
    // field it is rather than failing with no word.
    const std::optional<std::string> todayBytes = text::ToGbk(clock_.TodayText());
    if (!todayBytes) {
        services::ShowMessage(texts::kUnsavable.arg(panel_.FieldLabel(p.DateTime)));
        return;
    }
    const std::string& today = *todayBytes;
    values->push_back(today);  // edit date
    values->push_back(today);  // join date
    values->insert(values->end(), contact->begin(), contact->end());

    try {
        database_.StartTransaction();
        database_.Execute(db::schema::InsertRecordStatement(), *values);
        // Reopen with the statement and values it has (all records or the last search).
        query_.Close();
        query_.Open();
        {
            QuietDialogs quiet;
            refreshdata_.click();
            if (quiet.shown || !query_.Active()) throw BlockFailed{};
            lastrecord_.click();
            if (quiet.shown) throw BlockFailed{};
        }
        database_.Commit();
    } catch (...) {
        // Any failure undoes the insert; the user is told nothing.
        try {
            database_.RollBack();
        } catch (...) {
        }
    }
    Report(start);
}

void RecordCommands::EditrecordClick() {
    const std::uint32_t start = services::CurrentPlatform().TickCount();
    EditorPanel& p = panel_;
    if (p.TextOf(p.ID).isEmpty()) {
        services::ShowMessage(texts::kCannotEdit);
        return;
    }
    const long long number = SelectedNumber();
    std::optional<db::Params> values = FieldBytes({p.U_Name, p.U_Sex, p.U_card, p.U_balance, p.U_postcode, p.U_Tel,
                                                   p.U_QQ, p.U_Email, p.U_Mobile, p.U_Address, p.Beizhu});
    if (!values) return;
    values->emplace_back(std::in_place_type<long long>, number);

    // One statement, committed by the database itself.
    query_.Close();
    query_.SetSQL(db::schema::UpdateRecordStatement());
    query_.SetParams(std::move(*values));
    query_.Open();

    RefreshOrAbort();
    MakeFirstColumnCurrent();
    query_.First();
    // HangNum is written only by the double-click; until then it is empty and
    // the conversion fails here, after the update is stored.
    const long long row = services::StrToInt(p.TextOf(p.HangNum));
    query_.MoveBy(static_cast<int>(std::clamp<long long>(row - 1, INT_MIN, INT_MAX)));
    panel_.hide();
    Report(start);
}

void RecordCommands::DeleterecordClick() {
    const std::uint32_t start = services::CurrentPlatform().TickCount();
    EditorPanel& p = panel_;
    const QString id = p.TextOf(p.ID);
    if (id.isEmpty()) {
        services::ShowMessage(texts::kCannotDelete);
        return;
    }
    if (!services::AskYesNo(texts::kWarning, texts::kDeleteQuestion.arg(id), services::Icon::Warning,
                            services::Button::No, true)) {
        return;
    }
    const long long number = SelectedNumber();

    query_.Close();
    query_.SetSQL(db::schema::DeleteRecordStatement());
    query_.SetParams(db::Params(1, db::Param(std::in_place_type<long long>, number)));
    query_.Open();

    RefreshOrAbort();
    panel_.hide();
    status_.SetText(3, QString());
    Report(start);
}

std::optional<db::Params> RecordCommands::FieldBytes(std::initializer_list<QWidget*> fields) const {
    db::Params values;
    values.reserve(fields.size());
    for (QWidget* field : fields) {
        std::optional<std::string> bytes = panel_.BytesOf(field);
        if (!bytes) {
            services::ShowMessage(texts::kUnsavable.arg(panel_.FieldLabel(field)));
            return std::nullopt;
        }
        values.push_back(std::move(*bytes));
    }
    return values;
}

long long RecordCommands::SelectedNumber() const {
    const QString id = panel_.TextOf(panel_.ID);
    bool ok = false;
    const long long number = id.toLongLong(&ok, 10);
    // toLongLong forgives surrounding blanks; a record number never has them.
    if (!ok || id.front().isSpace() || id.back().isSpace()) {
        throw services::HandlerError(QStringLiteral("'%1' is not a valid integer value").arg(id));
    }
    return number;
}

void RecordCommands::RefreshOrAbort() {
    refreshdata_.click();
    // Refresh runs guarded and has shown its own error; the remaining steps
    // must not run on a closed dataset.
    if (!query_.Active()) throw services::SilentAbort{};
}

void RecordCommands::MakeFirstColumnCurrent() {
    QAbstractItemModel* model = grid_.model();
    if (!model) return;
    int row = grid_.currentIndex().isValid() ? grid_.currentIndex().row() : query_.RecNo() - 1;
    if (row < 0 || row >= model->rowCount() || model->columnCount() == 0) return;
    grid_.setCurrentIndex(model->index(row, 0));
}

void RecordCommands::Report(std::uint32_t start) {
    const std::uint32_t elapsed = services::ElapsedTicks(start, services::CurrentPlatform().TickCount());
    status_.SetText(1, texts::kElapsed.arg(elapsed));
}

}  // namespace editor

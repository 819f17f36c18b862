#include "EditorPanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <limits>

#include "Dataset.h"
#include "Field.h"
#include "Handlers.h"
#include "Messages.h"
#include "Platform.h"
#include "Settings.h"
#include "BlankPlacedLabel.h"
#include "Widgets.h"
#include "Texts.h"

namespace editor {

namespace {


// Field names as messages name them, by the column index of `info`.
const QString kFieldLabels[EditorPanel::kFieldCount] = {
    QStringLiteral("编号"), QStringLiteral("姓名"),     QStringLiteral("性别"), QStringLiteral("身份证"),
    QStringLiteral("余额"), QStringLiteral("收录时间"), QStringLiteral("编辑时间"), QStringLiteral("电话"),
    QStringLiteral("手机"), QStringLiteral("QQ"),       QStringLiteral("邮箱"), QStringLiteral("地址"),
    QStringLiteral("邮编"), QStringLiteral("备注")};

// Read-only fields are grey like the classic desktop's scroll bars.
const QColor kReadOnlyGrey(0xD4, 0xD0, 0xC8);
const QColor kSilver(0xC0, 0xC0, 0xC0);

template <class Label>
QLabel* MakeLabelOf(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new Label(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->Fit();
    return label;
}

// The typing rule of the number fields: only the characters a user types are
// looked at. Keys that type nothing (arrows, Delete, Tab, Enter) and shortcuts
// (Ctrl+V pastes, Ctrl+C copies) pass; pasted text is never checked.
class TypedCharacterFilter : public QObject {
public:
    TypedCharacterFilter(QWidget* field, bool allowSmallX) : QObject(field), allowSmallX_(allowSmallX) {
        field->installEventFilter(this);
        // Digits need no input method; a commit that still arrives is checked below.
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
    }

    bool Allowed(const QString& typed) const {
        for (const QChar c : typed) {
            const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const bool backspace = c == QChar(8);
            const bool smallX = allowSmallX_ && c == QLatin1Char('x');
            if (!digit && !backspace && !smallX) return false;
        }
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (TypesCharacters(*key) && !Allowed(key->text())) return true;
        } else if (event->type() == QEvent::InputMethod) {
            auto* im = static_cast<QInputMethodEvent*>(event);
            if (!im->commitString().isEmpty() && !Allowed(im->commitString())) {
                // Keep the composition going, drop only the refused commit.
                QInputMethodEvent stripped(im->preeditString(), im->attributes());
                QCoreApplication::sendEvent(watched, &stripped);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A key press that would put a character into the field: it carries a
    // printable character and no shortcut modifier. Control characters
    // (backspace, Tab, Enter, Escape, Delete) are edits or navigation.
    static bool TypesCharacters(const QKeyEvent& key) {
        if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
        for (const QChar c : key.text()) {
            if (c.category() != QChar::Other_Control) return true;
        }
        return false;
    }

    bool allowSmallX_;
};

// A double-click selects a field's whole text and copies it to the clipboard.
// The double-click is taken here, before the edit's own word selection.
class CopyOnDoubleClick : public QObject {
public:
    CopyOnDoubleClick(QWidget* field, QWidget* watched) : QObject(field), field_(field) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            QString whole;
            if (auto* edit = qobject_cast<QLineEdit*>(field_)) {
                edit->selectAll();
                whole = edit->text();
            } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field_)) {
                memo->selectAll();
                whole = memo->toPlainText();
            }
            // As before: an empty selection copies nothing.
            if (!whole.isEmpty()) QApplication::clipboard()->setText(whole);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* field_;
};

template <class T>
T* Make(QWidget* parent, const char* name) {
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    return MakeLabelOf<services::AutoSizeLabel>(parent, name, text, x, y);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int width) {
    auto* edit = Make<QLineEdit>(parent, name);
    edit->setGeometry(x, y, width, 21);
    // No length limit: a long stored text must come back whole, not cut at
    // the line edit's default of 32767 characters.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

void MakeReadOnly(QLineEdit* edit) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    QPalette grey = edit->palette();
    grey.setColor(QPalette::Base, kReadOnlyGrey);
    edit->setPalette(grey);
}

// Whether laying out the text in a field of this kind would take long.
bool TooLongToEdit(const QString& text, bool memo) {
    if (!memo) return text.size() > EditorPanel::kEditableLine;
    if (text.size() > EditorPanel::kEditableText) return true;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i) == QLatin1Char('\n') || text.at(i) == QLatin1Char('\r')) {
            if (i - lineStart > EditorPanel::kEditableLine) return true;
            lineStart = i + 1;
        }
    }
    return false;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h) {
    auto* button = Make<QPushButton>(parent, name);
    button->setText(caption);
    button->setGeometry(x, y, w, h);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

EditorPanel::EditorPanel(db::Dataset& query, QWidget* parent) : QFrame(parent), query_(query) {
    setObjectName(QStringLiteral("GroupBox"));
    BuildFrame();
    BuildFields();
    BuildButtons();
    BuildTabOrder();
    hide();
}

void EditorPanel::BuildFrame() {
    resize(361, 363);
    // A raised outer and a lowered inner bevel, one pixel each.
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setLineWidth(1);
    setMidLineWidth(0);
    setAutoFillBackground(true);
    QPalette light = palette();
    light.setColor(QPalette::Window, light.color(QPalette::Midlight));
    setPalette(light);

    Label13 = Make<QLabel>(this, "Label13");
    Label13->setGeometry(2, 2, 357, 23);
    Label13->setAutoFillBackground(true);
    QPalette caption = Label13->palette();
    caption.setColor(QPalette::Window, caption.color(QPalette::Active, QPalette::Highlight));
    Label13->setPalette(caption);
    Label13->setCursor(Qt::SizeAllCursor);
    new services::DragHandle(Label13, this);

    // The title and the close button are widgets of their own lying on the
    // band: a press on them never reaches the band's drag handling.
    Label18 = MakeLabel(this, "Label18", texts::kTitle, 13, 7);
    QPalette silver = Label18->palette();
    silver.setColor(QPalette::WindowText, kSilver);
    Label18->setPalette(silver);

    Button2 = MakeButton(this, "Button2", texts::kClose, 336, 3, 19, 20);
    services::OnClick(Button2, this, [this] { Button2Click(); });
}

void EditorPanel::BuildFields() {
    // Labels first, so that the fields lie over the blanks of the shared labels.
    // Only the shared labels and the title carry names of the form.
    MakeLabel(this, "LabelNumber", texts::kNumber, 27, 48);
    MakeLabel(this, "LabelName", texts::kName, 27, 73);
    MakeLabel(this, "LabelSex", texts::kSex, 163, 73);
    MakeLabel(this, "LabelCard", texts::kCard, 14, 98);
    MakeLabelOf<services::BlankPlacedLabel>(this, "Label8", texts::kBalance, 27, 123);
    MakeLabelOf<services::BlankPlacedLabel>(this, "Label3", texts::kDates, 2, 148);
    MakeLabel(this, "LabelTel", texts::kTel, 27, 173);
    MakeLabel(this, "LabelMobile", texts::kMobile, 179, 173);
    MakeLabelOf<services::BlankPlacedLabel>(this, "Label19", texts::kQQEmail, 39, 197);
    MakeLabel(this, "LabelAddress", texts::kAddress, 26, 224);
    MakeLabel(this, "LabelPostcode", texts::kPostcode, 19, 247);
    MakeLabel(this, "LabelRemark", texts::kRemark, 27, 273);

    ID = MakeEdit(this, "ID", 61, 45, 41);
    MakeReadOnly(ID);
    HangNum = MakeEdit(this, "HangNum", 105, 45, 33);
    MakeReadOnly(HangNum);
    HangNum->setVisible(false);
    HangNum->setFocusPolicy(Qt::NoFocus);
    U_Name = MakeEdit(this, "U_Name", 61, 70, 99);

    U_Sex = Make<QComboBox>(this, "U_Sex");
    U_Sex->setEditable(true);
    U_Sex->setInsertPolicy(QComboBox::NoInsert);
    U_Sex->setGeometry(199, 70, 49, 21);
    U_Sex->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    U_Sex->addItems({texts::kMale, texts::kFemale});
    U_Sex->setCurrentIndex(-1);
    U_Sex->setEditText(QString());

    U_card = MakeEdit(this, "U_card", 60, 95, 161);
    U_balance = MakeEdit(this, "U_balance", 60, 120, 118);
    U_balance->setText(QStringLiteral("0"));
    DateTime = MakeEdit(this, "DateTime", 60, 145, 101);
    MakeReadOnly(DateTime);
    EditDate = MakeEdit(this, "EditDate", 226, 144, 101);
    MakeReadOnly(EditDate);
    U_Tel = MakeEdit(this, "U_Tel", 60, 170, 121);
    U_Mobile = MakeEdit(this, "U_Mobile", 222, 170, 121);
    U_QQ = MakeEdit(this, "U_QQ", 59, 195, 102);
    U_Email = MakeEdit(this, "U_Email", 222, 194, 99);
    U_Address = MakeEdit(this, "U_Address", 59, 221, 286);
    U_postcode = MakeEdit(this, "U_postcode", 59, 245, 65);

    Beizhu = Make<QPlainTextEdit>(this, "Beizhu");
    Beizhu->setGeometry(59, 271, 287, 57);
    Beizhu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Beizhu->setTabChangesFocus(true);

    RMBNum = MakeEdit(this, "RMBNum", 240, 120, 89);
    amountPalette_ = RMBNum->palette();

    fields_ = {ID,       U_Name, U_Sex, U_card,  U_balance, DateTime,  EditDate,
               U_Tel,    U_Mobile, U_QQ, U_Email, U_Address, U_postcode, Beizhu};

    for (QLineEdit* digits : {U_balance, U_Tel, U_Mobile, U_postcode}) new TypedCharacterFilter(digits, false);
    new TypedCharacterFilter(U_card, true);

    for (QLineEdit* edit : {U_Name, U_card, U_balance, U_Tel, U_Mobile, U_QQ, U_Email, U_Address, U_postcode}) {
        new CopyOnDoubleClick(edit, edit);
    }
    new CopyOnDoubleClick(Beizhu, Beizhu->viewport());
}

void EditorPanel::BuildButtons() {
    Button5 = MakeButton(this, "Button5", QStringLiteral("+"), 202, 121, 17, 17);
    Button6 = MakeButton(this, "Button6", QStringLiteral("-"), 221, 121, 17, 17);
    Button12 = MakeButton(this, "Button12", QStringLiteral("."), 160, 197, 17, 17);
    Button12->setToolTip(texts::kChatHint);
    Button13 = MakeButton(this, "Button13", QStringLiteral("."), 320, 196, 17, 17);
    Button13->setToolTip(texts::kMailHint);
    Insertrecord = MakeButton(this, "Insertrecord", texts::kAdd, 162, 333, 44, 25);
    Editrecord = MakeButton(this, "Editrecord", texts::kEdit, 210, 333, 44, 25);
    Deleterecord = MakeButton(this, "Deleterecord", texts::kDelete, 258, 333, 44, 25);
    Button8 = MakeButton(this, "Button8", texts::kHelpers, 305, 333, 44, 25);

    FuZhuMenu = new QMenu(this);
    FuZhuMenu->setObjectName(QStringLiteral("FuZhuMenu"));
    N12 = FuZhuMenu->addAction(texts::kExportText);
    N12->setObjectName(QStringLiteral("N12"));

    services::OnClick(Button5, this, [this] { Button5Click(); });
    services::OnClick(Button6, this, [this] { Button6Click(); });
    services::OnClick(Button12, this, [this] { Button12Click(); });
    services::OnClick(Button13, this, [this] { Button13Click(); });
    services::OnClick(Button8, this, [this] { Button8Click(); });
}

void EditorPanel::BuildTabOrder() {
    QWidget* order[] = {Button2,   U_Name,       U_Sex,      U_card,       U_balance, U_Tel,   U_Mobile,
                        U_QQ,      U_Email,      U_Address,  U_postcode,   Beizhu,    Insertrecord,
                        Editrecord, Deleterecord, Button8,   RMBNum,       Button5,   Button6, Button12,
                        Button13};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// --- loading and emptying ----------------------------------------------------

void EditorPanel::DBGrid1DblClick() {
    show();
    // Every field is read before any is set: a dataset that cannot be read
    // (closed after a failed load) leaves the panel as it was. A field shows
    // its Text. Left unchanged, a number field gives back the stored bytes
    // rather than its Text: a balance column declared as a number shows 0 for
    // a stored 2147483648, "abc" or 1.0e+20, and saving must not turn that
    // into 0. (Date fields are never saved; they give what they show.)
    std::array<std::string, kFieldCount> values;
    std::array<std::string, kFieldCount> stored;
    for (int i = 0; i < kFieldCount; ++i) {
        const db::Field& field = query_.Fields(i);
        const auto at = static_cast<std::size_t>(i);
        values[at] = field.Text();
        const bool number = field.Kind() == db::FieldKind::Integer || field.Kind() == db::FieldKind::Float;
        stored[at] = number ? std::string(field.Raw()) : values[at];
    }
    const int row = query_.RecNo();

    for (int i = 0; i < kFieldCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        QWidget* field = fields_[at];
        Loaded& loaded = loaded_[at];
        loaded.bytes = text::LoadedText(std::move(stored[at]), text::FromGbk(values[at]));
        const bool memo = qobject_cast<QPlainTextEdit*>(field) != nullptr;
        const bool beginningOnly = TooLongToEdit(loaded.bytes.Shown(), memo);
        const QString shown = beginningOnly ? loaded.bytes.Shown().left(kShownBeginning) + QChar(0x2026)
                                            : loaded.bytes.Shown();
        SetBeginningOnly(field, loaded, beginningOnly);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->setText(shown);
            edit->setCursorPosition(0);  // a long text shows its beginning
        } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
            combo->setEditText(shown);  // the list stays as it is
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) {
            memo->setPlainText(shown);
        }
        loaded.shown = RawTextOf(field);
        loaded.active = true;
    }
    HangNum->setText(QString::number(row));
}

void EditorPanel::Button_AddDbClick() {
    for (QLineEdit* edit : {ID, U_Address, U_card, U_Mobile, U_Name, U_postcode, U_QQ, U_Email}) {
        edit->clear();
        ForgetLoaded(edit);
    }
    Beizhu->clear();
    ForgetLoaded(Beizhu);
    U_balance->setText(QStringLiteral("0"));
    ForgetLoaded(U_balance);

    U_Sex->setEditText(QString());
    U_Sex->clear();
    U_Sex->setEditText(texts::kMale);
    U_Sex->addItems({texts::kMale, texts::kFemale});
    ForgetLoaded(U_Sex);

    U_Tel->clear();
    ForgetLoaded(U_Tel);
    DateTime->clear();
    ForgetLoaded(DateTime);
    show();
}

void EditorPanel::Button2Click() { hide(); }

void EditorPanel::ForgetLoaded(const QWidget* control) {
    const int index = IndexOf(control);
    if (index < 0) return;
    Loaded& loaded = loaded_[static_cast<std::size_t>(index)];
    SetBeginningOnly(fields_[static_cast<std::size_t>(index)], loaded, false);
    loaded = Loaded{};
}

void EditorPanel::SetBeginningOnly(QWidget* field, Loaded& loaded, bool on) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(field);
    if (auto* combo = qobject_cast<QComboBox*>(field)) edit = combo->lineEdit();
    auto* memo = qobject_cast<QPlainTextEdit*>(field);
    if (on == loaded.beginningOnly) return;
    // Fields that are always read-only stay so.
    if (on && ((edit && edit->isReadOnly()) || (memo && memo->isReadOnly()))) return;
    if (edit) edit->setReadOnly(on);
    if (memo) memo->setReadOnly(on);
    field->setToolTip(on ? texts::TooLongToEdit(loaded.bytes.Shown().size()) : QString());
    loaded.beginningOnly = on;
}

bool EditorPanel::ShowsBeginningOnly(const QWidget* control) const {
    const int index = IndexOf(control);
    return index >= 0 && loaded_[static_cast<std::size_t>(index)].beginningOnly;
}

// --- balance adjustment ------------------------------------------------------

void EditorPanel::Button5Click() { AdjustBalance(true); }
void EditorPanel::Button6Click() { AdjustBalance(false); }

void EditorPanel::AdjustBalance(bool add) {
    if (RMBNum->text().isEmpty()) {
        QPalette red = amountPalette_;
        red.setColor(QPalette::Base, Qt::red);
        RMBNum->setPalette(red);
        services::ShowMessage(add ? texts::kAddAmountEmpty : texts::kSubtractAmountEmpty);
        return;
    }
    RMBNum->setPalette(amountPalette_);
    const long long balance = services::StrToInt(U_balance->text());
    const long long amount = services::StrToInt(RMBNum->text());
    // Both fit in 32 bits, so their 64-bit sum or difference is exact; a result
    // beyond 32 bits is refused like any other number that does not fit.
    const long long result = add ? balance + amount : balance - amount;
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max()) {
        throw services::HandlerError(QStringLiteral("'%1' is not a valid integer value").arg(result));
    }
    U_balance->setText(QString::number(result));
    if (add) RMBNum->setText(QStringLiteral("0"));
}

// --- links and the helper menu -----------------------------------------------

void EditorPanel::Button12Click() {
    OpenFieldLink(U_QQ, texts::kChatLink, QStringLiteral("&Site=") + services::settings::ChatSite() +
                                              QStringLiteral("&Menu=yes"),
                  texts::kNoQQ, texts::kQQUnusable);
}

void EditorPanel::Button13Click() {
    OpenFieldLink(U_Email, texts::kMailLink, QString(), texts::kNoEmail, texts::kEmailUnusable);
}

void EditorPanel::OpenFieldLink(QLineEdit* field, const QString& prefix, const QString& suffix,
                                const QString& emptyMessage, const QString& unusableMessage) {
    if (field->text().isEmpty()) {
        services::ShowMessage(emptyMessage);
        return;
    }
    // The field's bytes go into the link unchanged: no escaping, no trimming.
    const std::optional<std::string> bytes = BytesOf(field);
    if (!bytes) {
        services::ShowMessage(unusableMessage);
        return;
    }
    services::CurrentPlatform().OpenLink(text::Gbk(prefix) + *bytes + text::Gbk(suffix));
}

void EditorPanel::Button8Click() { services::PopupAtCursor(FuZhuMenu); }

// --- field texts and bytes ---------------------------------------------------

int EditorPanel::IndexOf(const QWidget* control) const {
    for (int i = 0; i < kFieldCount; ++i) {
        if (fields_[static_cast<std::size_t>(i)] == control) return i;
    }
    return -1;
}

QString EditorPanel::RawTextOf(const QWidget* control) const {
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(control)) return memo->toPlainText();
    return {};
}

QString EditorPanel::TextOf(const QWidget* control) const {
    const int index = IndexOf(control);
    if (index >= 0) {
        // A field that shows only the beginning of its text stands for all of it.
        const Loaded& loaded = loaded_[static_cast<std::size_t>(index)];
        if (loaded.active && loaded.beginningOnly && RawTextOf(control) == loaded.shown) return loaded.bytes.Shown();
    }
    QString value = RawTextOf(control);
    if (control == Beizhu) value.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return value;
}

std::optional<std::string> EditorPanel::BytesOf(const QWidget* control) const {
    const int index = IndexOf(control);
    if (index >= 0) {
        const Loaded& loaded = loaded_[static_cast<std::size_t>(index)];
        if (loaded.active && RawTextOf(control) == loaded.shown) return loaded.bytes.BytesFor(loaded.bytes.Shown());
    }
    return text::ToGbk(TextOf(control));
}

QString EditorPanel::FieldLabel(const QWidget* control) const {
    const int index = IndexOf(control);
    if (index >= 0) return kFieldLabels[index];
    if (control == RMBNum) return QStringLiteral("金额");
    return control ? control->objectName() : QString();
}

}  // namespace editor

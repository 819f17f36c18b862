#include "editor/EditorPanel.h"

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

#include "db/Dataset.h"
#include "text/Gbk.h"
#include "editor/EditorFields.h"
#include "editor/EditorTexts.h"
#include "ui/UiTexts.h"
#include "ui/BlankPlacedLabel.h"
#include "ui/Handlers.h"
#include "ui/Messages.h"
#include "ui/Platform.h"
#include "ui/Settings.h"
#include "ui/Widgets.h"

namespace editor {

namespace {


const QColor kSilver(0xC0, 0xC0, 0xC0);

template <class Label>
QLabel* MakeLabelOf(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new Label(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->fit();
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
    return MakeLabelOf<ui::AutoSizeLabel>(parent, name, text, x, y);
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
    // Grey like the desktop's scroll bars and buttons, in the desktop's own
    // colours: a dark theme keeps its light text readable on its dark face.
    QPalette grey = edit->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Button));
    grey.setColor(QPalette::Text, grey.color(QPalette::ButtonText));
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

}  // namespace

EditorPanel::EditorPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("GroupBox"));
    buildFrame();
    buildFields();
    buildButtons();
    buildNotice();
    buildTabOrder();
    hide();
}

void EditorPanel::buildFrame() {
    resize(361, 363);
    setAccessibleName(texts::kTitle);
    // A raised outer and a lowered inner bevel, one pixel each.
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setLineWidth(1);
    setMidLineWidth(0);
    setAutoFillBackground(true);
    QPalette light = palette();
    light.setColor(QPalette::Window, ui::panelBody(light));
    setPalette(light);

    titleBand_ = Make<QLabel>(this, "Label13");
    titleBand_->setGeometry(2, 2, 357, 23);
    titleBand_->setAutoFillBackground(true);
    QPalette caption = titleBand_->palette();
    // The desktop's highlight, dark enough for the silver title to be read.
    caption.setColor(QPalette::Window, ui::captionBand(caption.color(QPalette::Active, QPalette::Highlight), kSilver));
    titleBand_->setPalette(caption);
    titleBand_->setCursor(Qt::SizeAllCursor);
    new ui::DragHandle(titleBand_, this);

    // The title and the close button are widgets of their own lying on the
    // band: a press on them never reaches the band's drag handling.
    title_ = MakeLabel(this, "Label18", texts::kTitle, 13, 7);
    QPalette silver = title_->palette();
    silver.setColor(QPalette::WindowText, kSilver);
    title_->setPalette(silver);

    closeButton_ = ui::makeButton(this, "Button2", texts::kClose, QRect(336, 3, 19, 20));
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);
}

void EditorPanel::buildFields() {
    // Labels first, so that the fields lie over the blanks of the shared labels.
    // Only the shared labels and the title carry names of the form.
    MakeLabel(this, "LabelNumber", texts::kNumber, 27, 48);
    MakeLabel(this, "LabelName", texts::kName, 27, 73);
    QLabel* sexLabel = MakeLabel(this, "LabelSex", texts::kSex, 163, 73);
    MakeLabel(this, "LabelCard", texts::kCard, 14, 98);
    MakeLabelOf<ui::BlankPlacedLabel>(this, "Label8", texts::kBalance, 27, 123);
    MakeLabelOf<ui::BlankPlacedLabel>(this, "Label3", texts::kDates, 2, 148);
    MakeLabel(this, "LabelTel", texts::kTel, 27, 173);
    MakeLabel(this, "LabelMobile", texts::kMobile, 179, 173);
    MakeLabelOf<ui::BlankPlacedLabel>(this, "Label19", texts::kQQEmail, 39, 197);
    MakeLabel(this, "LabelAddress", texts::kAddress, 26, 224);
    MakeLabel(this, "LabelPostcode", texts::kPostcode, 19, 247);
    MakeLabel(this, "LabelRemark", texts::kRemark, 27, 273);

    numberEdit_ = MakeEdit(this, "ID", 61, 45, 41);
    MakeReadOnly(numberEdit_);
    rowEdit_ = MakeEdit(this, "HangNum", 105, 45, 33);
    MakeReadOnly(rowEdit_);
    rowEdit_->setVisible(false);
    rowEdit_->setFocusPolicy(Qt::NoFocus);
    nameEdit_ = MakeEdit(this, "U_Name", 61, 70, 99);

    sexBox_ = Make<QComboBox>(this, "U_Sex");
    sexBox_->setEditable(true);
    sexBox_->setInsertPolicy(QComboBox::NoInsert);
    sexBox_->setGeometry(199, 70, 49, 21);
    sexBox_->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    sexBox_->addItems({texts::kMale, texts::kFemale});
    sexBox_->setCurrentIndex(-1);
    sexBox_->setEditText(QString());

    cardEdit_ = MakeEdit(this, "U_card", 60, 95, 161);
    balanceEdit_ = MakeEdit(this, "U_balance", 60, 120, 118);
    balanceEdit_->setText(QStringLiteral("0"));
    joinDateEdit_ = MakeEdit(this, "DateTime", 60, 145, 101);
    MakeReadOnly(joinDateEdit_);
    editDateEdit_ = MakeEdit(this, "EditDate", 226, 144, 101);
    MakeReadOnly(editDateEdit_);
    telEdit_ = MakeEdit(this, "U_Tel", 60, 170, 121);
    mobileEdit_ = MakeEdit(this, "U_Mobile", 222, 170, 121);
    qqEdit_ = MakeEdit(this, "U_QQ", 59, 195, 102);
    emailEdit_ = MakeEdit(this, "U_Email", 222, 194, 99);
    addressEdit_ = MakeEdit(this, "U_Address", 59, 221, 286);
    postcodeEdit_ = MakeEdit(this, "U_postcode", 59, 245, 65);

    remarkMemo_ = Make<QPlainTextEdit>(this, "Beizhu");
    remarkMemo_->setGeometry(59, 271, 287, 57);
    remarkMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    remarkMemo_->setTabChangesFocus(true);

    amountEdit_ = MakeEdit(this, "RMBNum", 240, 120, 89);
    amountPalette_ = amountEdit_->palette();

    // By the column order of `info`, from the one table of fields.
    for (const EditorField& row : kEditorFields) {
        fields_[static_cast<std::size_t>(row.column)] = findChild<QWidget*>(QLatin1String(row.objectName));
        Q_ASSERT(fields_[static_cast<std::size_t>(row.column)]);
    }

    // Screen readers name every field by its label; the shared labels read
    // as one string, so the names come from the field labels. An editable
    // combo box is named by the label linked to it.
    for (int column = 0; column < kFieldCount; ++column) field(column)->setAccessibleName(fieldLabel(column));
    sexLabel->setBuddy(sexBox_);
    sexBox_->lineEdit()->setAccessibleName(fieldLabel(2));
    amountEdit_->setAccessibleName(texts::kAmountName);

    for (QLineEdit* digits : {balanceEdit_, telEdit_, mobileEdit_, postcodeEdit_}) new TypedCharacterFilter(digits, false);
    new TypedCharacterFilter(cardEdit_, true);

    for (QLineEdit* edit : {nameEdit_, cardEdit_, balanceEdit_, telEdit_, mobileEdit_, qqEdit_, emailEdit_, addressEdit_,
                            postcodeEdit_}) {
        new CopyOnDoubleClick(edit, edit);
    }
    new CopyOnDoubleClick(remarkMemo_, remarkMemo_->viewport());
}

void EditorPanel::buildButtons() {
    addAmountButton_ = ui::makeButton(this, "Button5", QStringLiteral("+"), QRect(202, 121, 17, 17));
    subtractAmountButton_ = ui::makeButton(this, "Button6", QStringLiteral("-"), QRect(221, 121, 17, 17));
    chatButton_ = ui::makeButton(this, "Button12", QStringLiteral("."), QRect(160, 197, 17, 17), texts::kChatHint);
    mailButton_ = ui::makeButton(this, "Button13", QStringLiteral("."), QRect(320, 196, 17, 17), texts::kMailHint);
    addButton_ = ui::makeButton(this, "Insertrecord", texts::kAdd, QRect(162, 333, 44, 25));
    saveButton_ = ui::makeButton(this, "Editrecord", texts::kEdit, QRect(210, 333, 44, 25));
    deleteButton_ = ui::makeButton(this, "Deleterecord", texts::kDelete, QRect(258, 333, 44, 25));
    helpersButton_ = ui::makeButton(this, "Button8", texts::kHelpers, QRect(305, 333, 44, 25));

    addAmountButton_->setAccessibleName(texts::kAddAmountName);
    subtractAmountButton_->setAccessibleName(texts::kSubtractAmountName);
    chatButton_->setAccessibleName(texts::kChatHint);
    mailButton_->setAccessibleName(texts::kMailHint);

    helpersMenu_ = ui::makeMenu(this, "FuZhuMenu");
    exportCardAction_ = ui::makeAction(helpersMenu_, "N12", texts::kExportText);

    ui::onClick(addAmountButton_, this, [this] { addToBalance(); });
    ui::onClick(subtractAmountButton_, this, [this] { subtractFromBalance(); });
    ui::onClick(chatButton_, this, [this] { openChat(); });
    ui::onClick(mailButton_, this, [this] { openMail(); });
    ui::onClick(helpersButton_, this, [this] { popUpHelpers(); });
    connect(addButton_, &QPushButton::clicked, this, &EditorPanel::addRequested);
    connect(saveButton_, &QPushButton::clicked, this, &EditorPanel::saveRequested);
    connect(deleteButton_, &QPushButton::clicked, this, &EditorPanel::deleteRequested);
    connect(exportCardAction_, &QAction::triggered, this, &EditorPanel::exportCardRequested);
}

void EditorPanel::buildNotice() {
    // On the title band, where it is seen at once, in the band's light text.
    notice_ = Make<QLabel>(this, "storedChangedNotice");
    notice_->setGeometry(112, 5, 170, 17);
    QPalette light = notice_->palette();
    light.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0x80));
    notice_->setPalette(light);
    loadStoredButton_ = ui::makeButton(this, "loadStoredButton", texts::kLoadStored, QRect(286, 3, 46, 20));
    loadStoredButton_->setAccessibleName(texts::kLoadStoredName);
    loadStoredButton_->setToolTip(texts::kLoadStoredName);
    connect(loadStoredButton_, &QPushButton::clicked, this, &EditorPanel::loadStoredRequested);
    notice_->hide();
    loadStoredButton_->hide();
}

void EditorPanel::noticeStoredChanged(bool deleted) {
    notice_->setText(deleted ? texts::kDeletedByOther : texts::kChangedByOther);
    notice_->setAccessibleName(notice_->text());
    notice_->show();
    notice_->raise();
    loadStoredButton_->setVisible(!deleted);
    loadStoredButton_->raise();
}

bool EditorPanel::noticeShown() const { return !notice_->isHidden(); }

void EditorPanel::clearNotice() {
    notice_->hide();
    loadStoredButton_->hide();
}

void EditorPanel::buildTabOrder() {
    QWidget* order[] = {closeButton_,  nameEdit_,        sexBox_,     cardEdit_,   balanceEdit_, telEdit_,
                        mobileEdit_,   qqEdit_,          emailEdit_,  addressEdit_, postcodeEdit_, remarkMemo_,
                        addButton_,    saveButton_,      deleteButton_, helpersButton_, amountEdit_,
                        addAmountButton_, subtractAmountButton_, chatButton_, mailButton_};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // Given the focus, the panel hands it to the name.
    setFocusProxy(nameEdit_);
}

// --- loading and emptying ----------------------------------------------------

void EditorPanel::load(const db::CustomerRecord& record, int row) {
    show();
    clearNotice();
    // A field shows the record's text. Left unchanged, it gives back the
    // stored bytes rather than that text: a balance column declared as a
    // number shows 0 for a stored 2147483648, "abc" or 1.0e+20, and saving
    // must not turn that into 0; an untouched null stays null.
    for (int i = 0; i < kFieldCount; ++i) {
        QWidget* control = field(i);
        const QString full = text::fromGbk(record.Text(i));
        const bool beginningOnly = TooLongToEdit(full, qobject_cast<QPlainTextEdit*>(control) != nullptr);
        const QString shown = beginningOnly ? full.left(kShownBeginning) + QChar(0x2026) : full;
        setBeginningOnly(i, beginningOnly, full.size());
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(shown);
            edit->setCursorPosition(0);  // a long text shows its beginning
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setEditText(shown);  // the list stays as it is
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            memo->setPlainText(shown);
        }
        loaded_[static_cast<std::size_t>(i)] = Loaded{record.Stored(i), record.Text(i), rawText(i)};
    }
    selectedRecord_ = record;
    shown_ = ShownRecord{text::fromGbk(record.Text(db::schema::kNumberColumn)), record};
    rowEdit_->setText(QString::number(row));
}

void EditorPanel::loadCurrentRow(const db::Dataset& records) {
    show();
    const db::CustomerRecord record = db::CustomerRecord::FromCurrentRow(records);
    load(record, records.RecNo());
}

void EditorPanel::clearForNewRecord() {
    for (const EditorField& row : kEditorFields) {
        switch (row.onNewRecord) {
            case OnNewRecord::Empty: setFieldText(row.column, QString()); break;
            case OnNewRecord::Zero: setFieldText(row.column, QStringLiteral("0")); break;
            case OnNewRecord::Male:
                sexBox_->setEditText(QString());
                sexBox_->clear();
                sexBox_->setEditText(texts::kMale);
                sexBox_->addItems({texts::kMale, texts::kFemale});
                forgetLoaded(row.column);
                break;
            case OnNewRecord::Kept: break;
        }
    }
    selectedRecord_.reset();
    shown_.reset();
    clearNotice();
    show();
}

void EditorPanel::selectRecord(const QString& number, const std::optional<db::CustomerRecord>& record) {
    numberEdit_->setText(number);
    forgetLoaded(db::schema::kNumberColumn);
    selectedRecord_ = record;
}

QString EditorPanel::selectedNumber() const { return numberEdit_->text(); }

void EditorPanel::recordSaved(const std::optional<db::CustomerRecord>& stored) {
    if (!shown_) return;
    clearNotice();
    shown_->stored = stored;
    if (numberEdit_->text() == shown_->number) selectedRecord_ = stored;
}

QString EditorPanel::loadedRow() const { return rowEdit_->text(); }

void EditorPanel::forgetLoaded(int column) {
    setBeginningOnly(column, false, 0);
    loaded_.at(static_cast<std::size_t>(column)).reset();
}

void EditorPanel::setBeginningOnly(int column, bool on, qsizetype characters) {
    bool& state = beginningOnly_.at(static_cast<std::size_t>(column));
    if (on == state) return;
    QWidget* control = field(column);
    QLineEdit* edit = qobject_cast<QLineEdit*>(control);
    if (auto* combo = qobject_cast<QComboBox*>(control)) edit = combo->lineEdit();
    auto* memo = qobject_cast<QPlainTextEdit*>(control);
    // Fields that are always read-only stay so.
    if (on && ((edit && edit->isReadOnly()) || (memo && memo->isReadOnly()))) return;
    if (edit) edit->setReadOnly(on);
    if (memo) memo->setReadOnly(on);
    control->setToolTip(on ? texts::TooLongToEdit(characters) : QString());
    state = on;
}

bool EditorPanel::showsBeginningOnly(int column) const { return beginningOnly_.at(static_cast<std::size_t>(column)); }

// --- balance adjustment ------------------------------------------------------

void EditorPanel::addToBalance() { adjustBalance(true); }
void EditorPanel::subtractFromBalance() { adjustBalance(false); }

void EditorPanel::adjustBalance(bool add) {
    if (amountEdit_->text().isEmpty()) {
        QPalette red = amountPalette_;
        red.setColor(QPalette::Base, Qt::red);
        amountEdit_->setPalette(red);
        ui::showMessage(add ? texts::kAddAmountEmpty : texts::kSubtractAmountEmpty);
        return;
    }
    amountEdit_->setPalette(amountPalette_);
    const long long balance = ui::strToInt(balanceEdit_->text());
    const long long amount = ui::strToInt(amountEdit_->text());
    // Both fit in 32 bits, so their 64-bit sum or difference is exact; a result
    // beyond 32 bits is refused like any other number that does not fit.
    const long long result = add ? balance + amount : balance - amount;
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max()) {
        throw ui::HandlerError(ui::texts::NotAnInteger(QString::number(result)));
    }
    balanceEdit_->setText(QString::number(result));
    if (add) amountEdit_->setText(QStringLiteral("0"));
}

// --- links and the helper menu -----------------------------------------------

void EditorPanel::openChat() {
    openFieldLink(db::schema::kQQColumn, texts::kChatLink,
                  QStringLiteral("&Site=") + ui::settings::chatSite() + QStringLiteral("&Menu=yes"),
                  LinkBytes::CodePage936, texts::kNoQQ, texts::kQQUnusable);
}

void EditorPanel::openMail() {
    openFieldLink(db::schema::kEmailColumn, texts::kMailLink, QString(), LinkBytes::Utf8, texts::kNoEmail,
                  texts::kEmailUnusable);
}

void EditorPanel::openFieldLink(int column, const QString& prefix, const QString& suffix, LinkBytes encoding,
                                const QString& emptyMessage, const QString& unusableMessage) {
    if (rawText(column).isEmpty()) {
        ui::showMessage(emptyMessage);
        return;
    }
    const std::optional<Loaded>& loaded = loaded_[static_cast<std::size_t>(column)];
    const std::optional<std::string> bytes = loaded && rawText(column) == loaded->shown
                                                 ? loaded->stored.value_or(std::string())
                                                 : text::toGbk(fieldText(column));
    if (!bytes) {
        ui::showMessage(unusableMessage);
        return;
    }
    // The value is one component of the link: every byte but letters, digits
    // and "-._~" is percent-encoded ("?", "&", "#", "=", "%" and blanks
    // included), so a stored value can never add parameters, headers or a
    // fragment of its own. The chat program reads its number as code page 936
    // bytes; a mail program reads a mailto: address as UTF-8, where "@" may
    // stand as it is.
    QByteArray value;
    QByteArray keep;
    if (encoding == LinkBytes::Utf8) {
        value = text::fromGbk(*bytes).toUtf8();
        keep = "@";
    } else {
        value = QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
    }
    const QByteArray encoded = value.toPercentEncoding(keep);
    ui::currentPlatform().openLink(text::gbk(prefix) + encoded.toStdString() + text::gbk(suffix));
}

void EditorPanel::popUpHelpers() { ui::popupAtCursor(helpersMenu_); }

// --- field texts and bytes ---------------------------------------------------

QString EditorPanel::rawText(int column) const {
    const QWidget* control = field(column);
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(control)) return memo->toPlainText();
    return {};
}

QString EditorPanel::fieldText(int column) const {
    // A field that shows only the beginning of its text stands for all of it.
    const std::optional<Loaded>& loaded = loaded_[static_cast<std::size_t>(column)];
    if (loaded && beginningOnly_[static_cast<std::size_t>(column)] && rawText(column) == loaded->shown) {
        return text::fromGbk(loaded->text);
    }
    QString value = rawText(column);
    if (column == db::schema::kRemarkColumn) value.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return value;
}

void EditorPanel::setFieldText(int column, const QString& text) {
    QWidget* control = field(column);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(text);
    if (auto* combo = qobject_cast<QComboBox*>(control)) combo->setEditText(text);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->setPlainText(text);
    forgetLoaded(column);
}

std::optional<db::CustomerRecord> EditorPanel::typedRecord(QString* unsavableField) const {
    db::CustomerRecord record;
    for (int i = 0; i < kFieldCount; ++i) {
        const std::optional<Loaded>& loaded = loaded_[static_cast<std::size_t>(i)];
        if (loaded && rawText(i) == loaded->shown) {
            record.Set(i, loaded->stored, loaded->text);
            continue;
        }
        std::optional<std::string> bytes = text::toGbk(fieldText(i));
        if (!bytes) {
            if (unsavableField) *unsavableField = fieldLabel(i);
            return std::nullopt;
        }
        record.Set(i, std::move(bytes));
    }
    return record;
}

QString EditorPanel::fieldLabel(int column) { return *editorField(column).label; }

}  // namespace editor

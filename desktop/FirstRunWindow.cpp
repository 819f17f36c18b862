/*
 * Asks for a new management password twice, and shows the launcher's questions and notices in
 * modal windows. FirstRunWindow cuts each field to a byte limit while the user types; its accept
 * compares the fields, converts the text to GBK and closes the dialog only when every test passes,
 * wiping both fields either way. WindowFirstRunUi builds a fresh window for each question, runs
 * it, and turns a cancel into an empty result.
 */
#include "desktop/FirstRunWindow.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/DatabaseChoiceWindow.h"
#include "desktop/LauncherWindow.h"
#include "text/Gbk.h"

namespace desktop {

namespace {

// Bytes the text takes in code page 936; a character without a form there
// counts with its UTF-8 bytes (it is refused on OK anyway).
int Bytes(const QString& s) {
    if (auto b = text::toGbk(s)) return static_cast<int>(b->size());
    return static_cast<int>(s.toUtf8().size());
}

// Puts as many NUL characters in place of the text before clearing it. setText also drops the
// field's undo history, so undo does not bring the password back.
void WipeField(QLineEdit* field) {
    field->setText(QString(field->text().size(), QChar(u'\0')));
    field->clear();
}

}  // namespace

QString FirstRunWindow::emptyText() { return QStringLiteral("管理密码不能为空,请输入新的管理密码。"); }
QString FirstRunWindow::mismatchText() { return QStringLiteral("两次输入的密码不一致,请重新输入。"); }
QString FirstRunWindow::notGbkText() {
    return QStringLiteral("密码中有无法用 GBK 编码保存的字符,请换用其他字符。");
}

FirstRunWindow::FirstRunWindow(const QString& folder, QWidget* parent)
    : QDialog(parent),
      first_(new QLineEdit(this)),
      second_(new QLineEdit(this)),
      problem_(new QLabel(this)) {
    dressLauncherWindow(*this, QStringLiteral("FirstRunWindow"));

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("欢迎使用客户信息管理系统。\n"
                                            "客户资料将保存在文件夹 %1 中。\n"
                                            "请设置管理密码,以后每次启动程序都要输入它。")
                                 .arg(folder),
                             this);
    dressPlainText(*intro, QStringLiteral("Intro"));
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    for (QLineEdit* field : {first_, second_}) {
        field->setEchoMode(QLineEdit::Password);
        // textEdited fires for the user's edits only, so the setText calls in keepWithinLimit and
        // WipeField do not lead back here.
        connect(field, &QLineEdit::textEdited, this, [this, field] { keepWithinLimit(field); });
    }
    first_->setObjectName(QStringLiteral("newPassword"));
    second_->setObjectName(QStringLiteral("repeatPassword"));
    form->addRow(QStringLiteral("新管理密码:"), first_);
    form->addRow(QStringLiteral("再输入一次:"), second_);
    layout->addLayout(form);

    dressProblem(*problem_, QStringLiteral("Problem"));
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    ok_->setText(QStringLiteral("确定"));
    cancel_->setText(QStringLiteral("取消"));
    ok_->setDefault(true);
    layout->addWidget(buttons);
    // QDialog::accept is virtual, so OK ends up in FirstRunWindow::accept, which can refuse and
    // keep the window open.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // As large as its content, no larger: it grows when a refusal is shown,
    // and a window manager offers no maximise for it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    intro->setMinimumWidth(380);
    first_->setFocus();
}

// The limit counts bytes of code page 936 (a Chinese character takes two), so
// it cannot be a plain maxLength: cut whatever was typed past it.
void FirstRunWindow::keepWithinLimit(QLineEdit* field) {
    QString value = field->text();
    // Characters go from the end, one at a time, until the bytes fit. If the limit were 5, three
    // Chinese characters (6 bytes) would lose the last one and keep 4 bytes.
    if (Bytes(value) <= kMaxPasswordBytes) return;
    while (!value.isEmpty() && Bytes(value) > kMaxPasswordBytes) value.chop(1);
    // Read before setText, which moves the cursor to the end. A cursor at 3 in a text cut to 2
    // characters is put at 2.
    const int cursor = field->cursorPosition();
    field->setText(value);
    field->setCursorPosition(std::min(cursor, static_cast<int>(value.size())));
}

void FirstRunWindow::refuse(const QString& text, bool clear) {
    problem_->setText(text);
    problem_->show();
    if (clear) {
        WipeField(first_);
        WipeField(second_);
    }
    first_->setFocus();
}

void FirstRunWindow::accept() {
    password_.reset();
    // Only the first field is tested for being empty; an empty second one beside a filled first is
    // reported as a mismatch.
    if (first_->text().isEmpty()) return refuse(emptyText(), true);
    if (first_->text() != second_->text()) return refuse(mismatchText(), true);
    // The fields are equal by now, so converting one is enough. It yields nothing when a character
    // has no GBK form.
    std::optional<std::string> bytes = text::toGbk(first_->text());
    if (!bytes) return refuse(notGbkText(), true);
    password_ = std::move(bytes);
    WipeField(first_);
    WipeField(second_);
    QDialog::accept();
}

std::optional<std::string> WindowFirstRunUi::askNewPassword() {
    FirstRunWindow window(folder_);
    if (window.exec() != QDialog::Accepted) return std::nullopt;
    return window.password();
}

std::optional<DatabaseChoice> WindowFirstRunUi::askDatabaseChoice(const std::optional<DatabaseChoice>& current) {
    DatabaseChoiceWindow window(folder_, serverAnswers);
    if (current) window.showCurrent(*current);
    if (window.exec() != QDialog::Accepted) return std::nullopt;
    // The window is local to this call; returning by value copies the choice out before the window
    // is destroyed.
    return window.choice();
}

void WindowFirstRunUi::showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, launcherTitle(), text, QMessageBox::Ok);
    // Paths and system messages are shown letter for letter; by default the box could take text
    // with tags in it for rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void WindowFirstRunUi::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::Information, launcherTitle(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // exec returns once the box is closed, so a notice about an empty db.db is dismissed before
    // the password is asked for.
    box.exec();
}

}  // namespace desktop

#include "ui/PasswordPrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "text/Gbk.h"

namespace ui {

PasswordPrompt::PasswordPrompt(const QString& caption, const QString& label, int maxBytes, QWidget* parent)
    : QDialog(parent), input_(new QLineEdit(this)), maxBytes_(maxBytes) {
    setObjectName(QStringLiteral("PasswordPrompt"));
    setWindowTitle(caption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(label, this);
    layout->addWidget(text);
    input_->setObjectName(QStringLiteral("PasswordInput"));
    input_->setEchoMode(QLineEdit::Password);
    layout->addWidget(input_);
    // Screen readers name the field by its label.
    text->setBuddy(input_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(input_, &QLineEdit::textEdited, this, &PasswordPrompt::keepWithinLimit);
    setMinimumWidth(300);
}

// The limit counts bytes of code page 936 (a Chinese character takes two), so
// it cannot be a plain maxLength: cut whatever was typed past it.
void PasswordPrompt::keepWithinLimit() {
    QString value = input_->text();
    auto bytes = [](const QString& s) {
        auto b = text::toGbk(s);
        return b ? static_cast<int>(b->size()) : static_cast<int>(s.toUtf8().size());
    };
    if (bytes(value) <= maxBytes_) return;
    while (!value.isEmpty() && bytes(value) > maxBytes_) value.chop(1);
    const int cursor = input_->cursorPosition();
    input_->setText(value);
    input_->setCursorPosition(std::min(cursor, static_cast<int>(value.size())));
}

std::string PasswordPrompt::ask() {
    input_->clear();
    if (exec() != QDialog::Accepted) return {};
    // A character that code page 936 cannot hold can never match a stored
    // password; it is kept as its UTF-8 bytes so that the comparison fails.
    const QString value = input_->text();
    if (auto bytes = text::toGbk(value)) return *bytes;
    return value.toStdString();
}

}  // namespace ui

/*
 * Asks where the records are kept and closes with either a choice or a cancel. The local button
 * stores its choice and accepts at once; the shared button only opens the address part, whose
 * button or Enter key runs tryAddress. That tests the form of the address, then looks for a
 * password, then asks the server, and a refusal keeps the dialog open with its reason. The caller
 * runs the dialog and reads choice() afterwards, with showCurrent called first when a choice is
 * already in use.
 */
#include "desktop/DatabaseChoiceWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "db/SharedDatabase.h"
#include "desktop/LauncherWindow.h"
#include "text/Gbk.h"

namespace desktop {

QString DatabaseChoiceWindow::notAnAddressText() {
    return QStringLiteral("请输入以 postgresql:// 开头的共享数据库地址,例如 postgresql://服务器/数据库名。");
}

QString DatabaseChoiceWindow::passwordInAddressText() {
    return QStringLiteral("地址中不能写服务器密码。请去掉密码后再输入:程序启动时会询问密码,"
                          "也可以把它写在 ~/.pgpass 中。");
}

QString DatabaseChoiceWindow::unreachableText(const QString& detail) {
    return QStringLiteral("无法连接共享数据库:服务器地址不对,或服务器没有运行。\n%1").arg(detail);
}

QString DatabaseChoiceWindow::currentChoiceText(const DatabaseChoice& current) {
    if (!current.shared) return QStringLiteral("现在的选择:只在本机使用。");
    return QStringLiteral("现在的选择:共享数据库 %1").arg(QString::fromStdString(current.address));
}

// The class declares sharedPart_ ahead of address_, connect_ and problem_, so it is built before
// them; they take it as their parent, and moving the fields about would hand them an uninitialised
// pointer.
DatabaseChoiceWindow::DatabaseChoiceWindow(const QString& folder, AddressCheck check, QWidget* parent)
    : QDialog(parent),
      check_(std::move(check)),
      local_(new QPushButton(QStringLiteral("只在本机使用"), this)),
      shared_(new QPushButton(QStringLiteral("连接共享数据库…"), this)),
      cancel_(new QPushButton(QStringLiteral("取消"), this)),
      sharedPart_(new QWidget(this)),
      address_(new QLineEdit(sharedPart_)),
      connect_(new QPushButton(QStringLiteral("连接"), sharedPart_)),
      problem_(new QLabel(sharedPart_)),
      current_(new QLabel(this)) {
    dressLauncherWindow(*this, QStringLiteral("DatabaseChoiceWindow"));

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("欢迎使用客户信息管理系统。请选择客户资料保存在哪里:\n"
                                            "· 只在本机使用:保存在本机的文件夹 %1 中。\n"
                                            "· 连接共享数据库:几台电脑共用服务器上的同一个 PostgreSQL 数据库。")
                                 .arg(folder),
                             this);
    dressPlainText(*intro, QStringLiteral("choiceIntro"));
    intro->setMinimumWidth(480);
    layout->addWidget(intro);
    dressPlainText(*current_, QStringLiteral("currentChoice"));
    current_->hide();
    layout->addWidget(current_);

    local_->setObjectName(QStringLiteral("localButton"));
    shared_->setObjectName(QStringLiteral("sharedButton"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    auto* choices = new QHBoxLayout;
    choices->addWidget(local_);
    choices->addWidget(shared_);
    choices->addStretch();
    choices->addWidget(cancel_);
    layout->addLayout(choices);

    sharedPart_->setObjectName(QStringLiteral("sharedPart"));
    auto* part = new QVBoxLayout(sharedPart_);
    part->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("共享数据库地址(&A):"), sharedPart_);
    caption->setObjectName(QStringLiteral("addressCaption"));
    // With the field as its buddy, the caption's &A lets Alt+A put the focus in the address field.
    caption->setBuddy(address_);
    part->addWidget(caption);
    auto* row = new QHBoxLayout;
    address_->setObjectName(QStringLiteral("serverAddress"));
    address_->setPlaceholderText(QStringLiteral("postgresql://服务器/数据库名"));
    connect_->setObjectName(QStringLiteral("connectButton"));
    row->addWidget(address_, 1);
    row->addWidget(connect_);
    part->addLayout(row);
    auto* hint = new QLabel(QStringLiteral("服务器密码不要写在地址中:程序启动时会询问(输入时不显示),"
                                           "也可以写在 ~/.pgpass 中。"),
                            sharedPart_);
    hint->setObjectName(QStringLiteral("addressHint"));
    hint->setWordWrap(true);
    part->addWidget(hint);
    dressProblem(*problem_, QStringLiteral("addressProblem"));
    part->addWidget(problem_);
    sharedPart_->hide();
    layout->addWidget(sharedPart_);

    // In a QDialog, Enter also clicks an auto-default button. Left on, Enter in the address field
    // would run tryAddress and could press a button such as the local one as well.
    for (QPushButton* b : {local_, shared_, cancel_, connect_}) b->setAutoDefault(false);
    connect(local_, &QPushButton::clicked, this, [this] {
        choice_ = DatabaseChoice::local();
        QDialog::accept();
    });
    connect(shared_, &QPushButton::clicked, this, &DatabaseChoiceWindow::showSharedPart);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(connect_, &QPushButton::clicked, this, &DatabaseChoiceWindow::tryAddress);
    connect(address_, &QLineEdit::returnPressed, this, &DatabaseChoiceWindow::tryAddress);

    // The dialog keeps to the size its content needs, so it grows when the hidden shared part or a
    // refusal appears.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    local_->setFocus();
}

void DatabaseChoiceWindow::showCurrent(const DatabaseChoice& current) {
    current_->setText(currentChoiceText(current));
    current_->show();
    if (current.shared) {
        address_->setText(QString::fromStdString(current.address));
        showSharedPart();
    } else {
        local_->setFocus();
    }
}

void DatabaseChoiceWindow::showSharedPart() {
    sharedPart_->show();
    address_->setFocus();
}

void DatabaseChoiceWindow::refuse(const QString& text) {
    problem_->setText(text);
    problem_->show();
    address_->setFocus();
}

void DatabaseChoiceWindow::tryAddress() {
    // Cleared first, so that a refusal below leaves choice() empty whatever an earlier attempt had
    // stored.
    choice_.reset();
    const std::string uri = address_->text().trimmed().toStdString();
    if (!db::IsSharedDatabaseName(uri)) return refuse(notAnAddressText());
    if (db::AddressHoldsPassword(uri)) {
        // The field held a secret: it goes, and the address is typed again.
        address_->clear();
        return refuse(passwordInAddressText());
    }
    problem_->hide();
    // An empty check_ skips the server, and the address is then taken on its form alone. The
    // password test comes earlier, so check_ is not called with an address in which a password was
    // found.
    if (check_) {
        // The check runs on the window's own thread, which handles no input until it returns.
        // Override cursors stack, so this one is taken off again before a refusal is shown.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const std::optional<QString> why = check_(uri);
        QApplication::restoreOverrideCursor();
        if (why) return refuse(*why);
    }
    choice_ = DatabaseChoice::server(uri);
    QDialog::accept();
}

// The sense is turned round from a yes or no: an empty result means the server answered. The
// reason arrives as GBK bytes and has to go through fromGbk before it can stand in a QString.
std::optional<QString> serverAnswers(const std::string& uri) {
    const std::optional<std::string> reason = db::UnreachableReason(uri);
    if (!reason) return std::nullopt;
    return DatabaseChoiceWindow::unreachableText(text::fromGbk(*reason));
}

}  // namespace desktop

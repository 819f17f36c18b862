#pragma once
// The first run's question where the records are kept: "只在本机使用" (the
// db.db file in the data folder) or "连接共享数据库…", which opens a field for
// the shared database's connection URI. The address is checked before it is
// taken: a URI, no password written in it, and a server that answers. Asked
// again later (the launcher's --choose-database), it shows the choice in use.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "desktop/DatabaseChoice.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace desktop {

class DatabaseChoiceWindow : public QDialog {
    Q_OBJECT
public:
    // Whether a server answers at the address: nothing when it does,
    // otherwise the text that says why not.
    using AddressCheck = std::function<std::optional<QString>(const std::string& uri)>;

    DatabaseChoiceWindow(const QString& folder, AddressCheck check, QWidget* parent = nullptr);

    // Shows the choice in use, ready to be taken again: a line naming it,
    // and the button of the file focused, or the shared part open with the
    // address filled in.
    void showCurrent(const DatabaseChoice& current);

    // What was chosen; nothing before a choice or after Cancel.
    const std::optional<DatabaseChoice>& choice() const { return choice_; }

    QPushButton* localButton() const { return local_; }
    QPushButton* sharedButton() const { return shared_; }
    QPushButton* cancelButton() const { return cancel_; }
    QWidget* sharedPart() const { return sharedPart_; }
    QLineEdit* serverAddress() const { return address_; }
    QPushButton* connectButton() const { return connect_; }
    QLabel* addressProblem() const { return problem_; }
    QLabel* currentChoice() const { return current_; }

    static QString notAnAddressText();
    static QString passwordInAddressText();
    static QString unreachableText(const QString& detail);
    static QString currentChoiceText(const DatabaseChoice& current);

private:
    void showSharedPart();
    void tryAddress();
    void refuse(const QString& text);

    AddressCheck check_;
    QPushButton* local_;
    QPushButton* shared_;
    QPushButton* cancel_;
    QWidget* sharedPart_;
    QLineEdit* address_;
    QPushButton* connect_;
    QLabel* problem_;
    QLabel* current_;
    std::optional<DatabaseChoice> choice_;
};

// The check the launcher uses: asks the server once, without a password.
std::optional<QString> serverAnswers(const std::string& uri);

}  // namespace desktop

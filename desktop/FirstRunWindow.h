#pragma once
// The first-run window: the new management password typed twice in masked
// fields, each holding at most 255 bytes of code page 936 like the start-up
// prompt. An empty password, two different ones or a character that code
// page 936 cannot hold are refused with a message in the window.
#include <QDialog>
#include <optional>
#include <string>

#include "desktop/DataFolder.h"
#include "text/PasswordDigest.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace desktop {

class FirstRunWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxPasswordBytes = text::kPasswordMaxBytes;

    explicit FirstRunWindow(const QString& folder, QWidget* parent = nullptr);

    // The accepted password as code page 936 bytes; nothing before OK was
    // accepted or after Cancel.
    const std::optional<std::string>& password() const { return password_; }

    QLineEdit* newPassword() const { return first_; }
    QLineEdit* repeatPassword() const { return second_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* problem() const { return problem_; }

    static QString emptyText();
    static QString mismatchText();
    static QString notGbkText();

    void accept() override;

private:
    void keepWithinLimit(QLineEdit* field);
    void refuse(const QString& text, bool clear);

    QLineEdit* first_;
    QLineEdit* second_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QLabel* problem_;
    std::optional<std::string> password_;
};

// The first run in a real window, with its error boxes.
class WindowFirstRunUi : public FirstRunUi {
public:
    explicit WindowFirstRunUi(QString folder) : folder_(std::move(folder)) {}
    std::optional<std::string> askNewPassword() override;
    std::optional<DatabaseChoice> askDatabaseChoice(const std::optional<DatabaseChoice>& current) override;
    void showError(const QString& text) override;
    void showMessage(const QString& text) override;

private:
    QString folder_;
};

}  // namespace desktop

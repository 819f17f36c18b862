#pragma once
// Every message box, the save- and open-file dialogs and the password prompt of the
// program go through here. The real forms are Qt's; tests install a
// ScriptedDialogs that records each box and answers from a queue.
#include <QList>
#include <qnamespace.h>
#include <QString>
#include <optional>

class QWidget;

namespace ui {

enum class Icon { None, Information, Warning, Error };
enum class Button { Ok, Yes, No };

struct Box {
    QString caption;
    QString text;
    Icon icon = Icon::None;
    QList<Button> buttons;  // in the order shown
    Button defaultButton = Button::Ok;
    bool topmost = false;
    // Shown under the text, smaller: what the engine said, for instance.
    QString detail = {};
};

struct SaveRequest {
    QString proposedName;
    QString defaultSuffix = QStringLiteral("txt");
};

struct OpenRequest {
    QString caption;
    QString filter;  // "客户文件 (*.csv *.xlsx);;所有文件 (*)"
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual Button showBox(const Box& box) = 0;
    // The full chosen file name, or nothing when the user cancels.
    virtual std::optional<QString> askSaveFileName(const SaveRequest& request) = 0;
    // An existing file chosen to be read, or nothing when the user cancels
    // (which a stand-in that asks nobody answers).
    virtual std::optional<QString> askOpenFileName(const OpenRequest& /*request*/) { return std::nullopt; }
    // The typed password as code page 936 bytes; Cancel, Escape or closing the
    // prompt gives the empty text.
    virtual std::string askPassword(const QString& caption, const QString& label, int maxBytes) = 0;
};

// The dialogs in force: the real ones unless a test installed its own.
Dialogs& currentDialogs();
void setDialogs(Dialogs* dialogs);  // nullptr restores the real ones
void setDialogParent(QWidget* parent);  // the main window, owner of every box

// The window flags of every message box: a dialog of the main window with a
// caption and a close button only.
Qt::WindowFlags boxFlags();

QString applicationTitle();  // "客户信息管理系统"

// A plain message: captioned with the application title, one OK button, no icon.
void showMessage(const QString& text);
// The same with a detail under the text.
void showMessage(const QString& text, const QString& detail);
// A box with one OK button, its own caption and icon.
void showBox(const QString& caption, const QString& text, Icon icon);
// A Yes/No question.
bool askYesNo(const QString& caption, const QString& text, Icon icon, Button defaultButton, bool topmost);
// The default error box: the message, "." appended when its last character
// sorts after ".", captioned with the application title, error icon, OK.
void showDefaultError(const QString& message);
QString defaultErrorText(const QString& message);

}  // namespace ui

/*
 * Shows message boxes, file dialogs and the password prompt through one replaceable Dialogs
 * object. The free functions fill in a Box and pass it to currentDialogs(), which gives the
 * installed object or else the Qt one. The Qt dialogs take the widget from setDialogParent as
 * their parent, so it should be set before the first of them opens.
 */
#include "ui/Messages.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/PasswordPrompt.h"
#include "ui/UiTexts.h"

namespace ui {

namespace {

// A QPointer turns null by itself when the window is destroyed; a dialog opened after that simply
// has no parent.
QPointer<QWidget> g_parent;


QMessageBox::StandardButton ToStandard(Button b) {
    switch (b) {
        case Button::Yes: return QMessageBox::Yes;
        case Button::No: return QMessageBox::No;
        // Leaves the switch so that the final return serves Ok and also satisfies the compiler for
        // values outside the enum.
        case Button::Ok: break;
    }
    return QMessageBox::Ok;
}

class QtDialogs : public Dialogs {
public:
    Button showBox(const Box& box) override {
        QMessageBox mb(g_parent);
        // A box of the main window: centred over it, a close button and no
        // minimise or maximise buttons to crowd its caption.
        mb.setWindowFlags(boxFlags());
        mb.setWindowTitle(box.caption);
        mb.setText(box.text);
        mb.setTextFormat(Qt::PlainText);
        switch (box.icon) {
            case Icon::None: mb.setIcon(QMessageBox::NoIcon); break;
            case Icon::Information: mb.setIcon(QMessageBox::Information); break;
            case Icon::Warning: mb.setIcon(QMessageBox::Warning); break;
            case Icon::Error: mb.setIcon(QMessageBox::Critical); break;
        }
        QMessageBox::StandardButtons buttons;
        for (Button b : box.buttons) buttons |= ToStandard(b);
        mb.setStandardButtons(buttons);
        mb.setDefaultButton(ToStandard(box.defaultButton));
        // Adds one flag to those set above and keeps the rest; it has to happen before exec shows
        // the box.
        if (box.topmost) mb.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        const int answer = mb.exec();
        // Closing a Yes/No box or pressing Escape counts as No, because Qt takes the only button
        // with the No role as the escape button. Any answer other than Yes or No comes back as Ok.
        if (answer == QMessageBox::Yes) return Button::Yes;
        if (answer == QMessageBox::No) return Button::No;
        return Button::Ok;
    }

    std::optional<QString> askSaveFileName(const SaveRequest& request) override {
        // The desktop's own dialog where it offers one, Qt's otherwise.
        // Choosing a file that exists asks before it is replaced, the way the
        // desktop's save dialogs do.
        QFileDialog dialog(g_parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Added by Qt to a chosen name that has no suffix of its own.
        dialog.setDefaultSuffix(request.defaultSuffix);
        dialog.selectFile(request.proposedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front();
    }

    std::optional<QString> askOpenFileName(const OpenRequest& request) override {
        const QString chosen = QFileDialog::getOpenFileName(g_parent, request.caption, QString(), request.filter);
        // Qt reports a cancelled dialog as an empty name.
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    }

    std::string askPassword(const QString& caption, const QString& label, int maxBytes) override {
        PasswordPrompt prompt(caption, label, maxBytes, g_parent);
        return prompt.ask();
    }
};

QtDialogs& RealDialogs() {
    // Built at the first call, not at program start, and kept until the program ends.
    static QtDialogs dialogs;
    return dialogs;
}

// Not owned: whoever installs an object must keep it alive until another one or nullptr is set.
Dialogs* g_current = nullptr;

}  // namespace

Qt::WindowFlags boxFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

Dialogs& currentDialogs() { return g_current ? *g_current : RealDialogs(); }
void setDialogs(Dialogs* dialogs) { g_current = dialogs; }
void setDialogParent(QWidget* parent) { g_parent = parent; }

QString applicationTitle() { return texts::kApplicationTitle; }

void showMessage(const QString& text) {
    currentDialogs().showBox({applicationTitle(), text, Icon::None, {Button::Ok}, Button::Ok, false});
}

void showMessage(const QString& text, const QString& detail) {
    currentDialogs().showBox({applicationTitle(), text, Icon::None, {Button::Ok}, Button::Ok, false, detail});
}

void showBox(const QString& caption, const QString& text, Icon icon) {
    currentDialogs().showBox({caption, text, icon, {Button::Ok}, Button::Ok, false});
}

bool askYesNo(const QString& caption, const QString& text, Icon icon, Button defaultButton, bool topmost) {
    // Only an explicit Yes gives true; every other answer counts as a refusal.
    return currentDialogs().showBox({caption, text, icon, {Button::Yes, Button::No}, defaultButton, topmost}) ==
           Button::Yes;
}

QString defaultErrorText(const QString& message) {
    // Compares character codes: "failed" becomes "failed.", while a text ending in ".", "!" or ")"
    // stays as it is, since those codes are not above that of ".". An empty message stays empty,
    // and the test for it must come before back().
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void showDefaultError(const QString& message) {
    currentDialogs().showBox({applicationTitle(), defaultErrorText(message), Icon::Error, {Button::Ok}, Button::Ok, false});
}

}  // namespace ui

/*
 * Applies a shared name, title, frame and text look to the widgets passed in, so the launcher's
 * windows match.
 */
#include "desktop/LauncherWindow.h"

#include <QDialog>
#include <QLabel>

namespace desktop {

QString launcherTitle() { return QStringLiteral("客户信息管理系统"); }

void dressLauncherWindow(QDialog& window, const QString& objectName) {
    window.setObjectName(objectName);
    window.setWindowTitle(launcherTitle());
    // CustomizeWindowHint switches off the default frame hints, leaving only those named here.
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void dressPlainText(QLabel& label, const QString& objectName) {
    label.setObjectName(objectName);
    label.setWordWrap(true);
    label.setTextFormat(Qt::PlainText);
}

void dressProblem(QLabel& label, const QString& objectName) {
    dressPlainText(label, objectName);
    // Works on a copy of the label's font, so family and size stay.
    QFont bold = label.font();
    bold.setBold(true);
    label.setFont(bold);
    label.hide();
}

}  // namespace desktop

#pragma once
// What the launcher's windows (the first run's and the database choice) share:
// the window's title and frame, and the look of their texts.
#include <QString>

class QDialog;
class QLabel;

namespace desktop {

// The program's name, the title of every window of the launcher.
QString launcherTitle();

// A dialog with the program's title, a close button and no help button.
void dressLauncherWindow(QDialog& window, const QString& objectName);

// A text shown as it is (never read as markup), wrapped to the window.
void dressPlainText(QLabel& label, const QString& objectName);

// Where a refusal is said: plain, wrapped, bold, hidden until there is one.
void dressProblem(QLabel& label, const QString& objectName);

}  // namespace desktop

#pragma once
// What every program of the package sets up on its application object.
#include <QString>

class QApplication;
class QCoreApplication;
class QTranslator;

namespace desktop {

// The version all programs of the package report.
QString version();

// Qt's own texts (the standard buttons, the file dialogs, the command line
// help) in Simplified Chinese like the rest of the program, from Qt's
// translations of the system. Returns the installed translator, owned by
// `app`, or nullptr when the translations are not installed.
QTranslator* installQtTranslations(QCoreApplication& app);

// Name, version, the window icon and Qt's Chinese texts; the style stays
// the one Qt chose (-style, QT_STYLE_OVERRIDE, the desktop's theme).
// Windows show their own caption only: no application name is appended.
// Returns the translator as installQtTranslations does.
QTranslator* setUpApplication(QApplication& app, const QString& name);

}  // namespace desktop

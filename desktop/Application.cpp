#include "desktop/Application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace desktop {

QString version() { return QStringLiteral(CR_VERSION); }

QTranslator* installQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    // qt_zh_CN is the catalogue that pulls in qtbase_zh_CN and the others.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

QTranslator* setUpApplication(QApplication& app, const QString& name) {
    QApplication::setApplicationName(name);
    QApplication::setApplicationVersion(version());
    // The style is Qt's choice: -style, QT_STYLE_OVERRIDE, or the desktop's
    // platform theme (with its palette, light or dark), Fusion where none
    // names one.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    return installQtTranslations(app);
}

}  // namespace desktop

#include "desktop/Application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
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
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    return installQtTranslations(app);
}

}  // namespace desktop

#include <QApplication>
#include <QStyleFactory>

#include "app/MainWindow.h"
#include "ui/Messages.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("customer-records"));
    QApplication::setApplicationDisplayName(ui::ApplicationTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

    MainWindow form;
    if (form.start() == MainWindow::Outcome::Ended) return 0;
    form.showMaximized();
    return app.exec();
}

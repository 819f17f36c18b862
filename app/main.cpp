#include <QApplication>
#include <QStyleFactory>

#include "Messages.h"
#include "TForm1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("customer-records"));
    QApplication::setApplicationDisplayName(services::ApplicationTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

    TForm1 form;
    if (form.FormCreate() == TForm1::Outcome::Ended) return 0;
    form.showMaximized();
    return app.exec();
}

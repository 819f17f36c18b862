#include <QApplication>
#include <QStyleFactory>

#include "Messages.h"
#include "TForm1.h"

#ifdef CR_TIMED_STARTUP
#include "app/TimedStartup.h"
#include "browse/RecordGrid.h"
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("customer-records"));
    QApplication::setApplicationDisplayName(services::ApplicationTitle());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));

#ifdef CR_TIMED_STARTUP
    app::TimedStartup timed;
#endif
    TForm1 form;
    if (form.FormCreate() == TForm1::Outcome::Ended) return 0;
#ifdef CR_TIMED_STARTUP
    timed.EndAfterFirstPaint(form.DBGrid1);
#endif
    form.showMaximized();
    return app.exec();
}

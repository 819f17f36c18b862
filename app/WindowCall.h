#pragma once
// One window per database: the program that holds a database listens on a
// local socket of its user, named for the database file; a second start on
// the same database asks it there to bring its window to the front and ends.
#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

namespace app {

class WindowCall : public QObject {
    Q_OBJECT
public:
    // The socket's name for a database file: a path in the user's runtime
    // folder, the same for every start on that file.
    static QString socketName(const QString& databaseFile);

    // A second start: asks the running program to show its window. True once
    // it answered that it did; false when nobody listens or no answer comes
    // within `waitMs`.
    static bool askToShow(const QString& databaseFile, int waitMs = 3000);

    // The program holding the database: `window` comes to the front at every
    // request (or the dialog it is waiting in).
    WindowCall(QWidget* window, QObject* parent);
    // Starts listening; a socket left behind by an ended program is replaced.
    bool listen(const QString& databaseFile);

private:
    void answer();
    void showWindow();

    QWidget* window_;
    QLocalServer* server_;
};

}  // namespace app

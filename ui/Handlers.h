#pragma once
// Qt carries no exception through its event loop, so every handler entered
// from a signal runs inside runGuarded: an escaping exception becomes the
// default error box, and SilentAbort ends a handler without one.
#include <QAbstractButton>
#include <QAction>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

namespace ui {

// Ends a handler quietly: the handler has already said what it had to say.
struct SilentAbort {};

// A failure of the program's own with a user-visible message.
class HandlerError : public std::runtime_error {
public:
    explicit HandlerError(const QString& message);
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The text of an escaping exception as the default error box shows it
// (DatabaseError texts are code page 936 bytes).
QString errorText(const std::exception& error);

void runGuarded(const std::function<void()>& handler);

template <class Handler>
void onClick(QAbstractButton* button, QObject* context, Handler handler) {
    QObject::connect(button, &QAbstractButton::clicked, context, [handler] { runGuarded(handler); });
}

template <class Handler>
void onTriggered(QAction* action, QObject* context, Handler handler) {
    QObject::connect(action, &QAction::triggered, context, [handler] { runGuarded(handler); });
}

// A signed 32-bit decimal whole number with an optional leading "-" or "+";
// anything else: HandlerError "'<text>' is not a valid integer value".
int strToInt(const QString& value);

}  // namespace ui

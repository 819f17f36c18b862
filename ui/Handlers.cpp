/*
 * Turns exceptions that escape a handler into text for the default error box, and parses whole
 * numbers. A bad number travels as a HandlerError from strToInt to runGuarded, where errorText
 * unwraps it.
 */
#include "ui/Handlers.h"

#include "db/DatabaseError.h"
#include "text/Gbk.h"
#include "ui/Messages.h"
#include "ui/UiTexts.h"

namespace ui {

HandlerError::HandlerError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

QString errorText(const std::exception& error) {
    // Asked first because what() of a HandlerError holds UTF-8, which the last line would read as
    // code page 936.
    if (auto* own = dynamic_cast<const HandlerError*>(&error)) return own->message();
    if (auto* missing = dynamic_cast<const db::MissingColumnError*>(&error)) {
        return texts::MissingColumn(text::fromGbk(missing->Column()));
    }
    if (auto* lost = dynamic_cast<const db::ConnectionLost*>(&error)) {
        return texts::ConnectionLost(text::fromGbk(lost->Message()));
    }
    if (auto* database = dynamic_cast<const db::DatabaseError*>(&error)) return text::fromGbk(database->Message());
    return text::fromGbk(std::string_view(error.what()));
}

// SilentAbort does not derive from std::exception and so needs its own clause.
void runGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const SilentAbort&) {
    } catch (const std::exception& error) {
        showDefaultError(errorText(error));
    }
}

int strToInt(const QString& value) {
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    // QString::toInt accepts surrounding blanks; the program never has.
    const bool plain = !value.isEmpty() && !value.front().isSpace() && !value.back().isSpace();
    // Refuses "", " 12" and 2147483648, which overflows.
    if (!ok || !plain) {
        throw HandlerError(texts::NotAnInteger(value));
    }
    return n;
}

}  // namespace ui

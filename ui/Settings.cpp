/*
 * Turns the build's CR_ macros into QString values; each macro must expand to a string literal for
 * QStringLiteral to accept it.
 */
#include "ui/Settings.h"

namespace ui::settings {

QString publisherUrl() { return QStringLiteral(CR_PUBLISHER_URL); }
QString publisherHost() { return QStringLiteral(CR_PUBLISHER_HOST); }
QString partnerUrl() { return QStringLiteral(CR_PARTNER_URL); }
QString chatSite() { return QStringLiteral(CR_CHAT_SITE); }
QString calculator() { return QStringLiteral(CR_CALCULATOR); }

}  // namespace ui::settings

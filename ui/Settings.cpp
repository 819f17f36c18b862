#include "ui/Settings.h"

namespace ui::settings {

QString PublisherUrl() { return QStringLiteral(CR_PUBLISHER_URL); }
QString PublisherHost() { return QStringLiteral(CR_PUBLISHER_HOST); }
QString PartnerUrl() { return QStringLiteral(CR_PARTNER_URL); }
QString ChatSite() { return QStringLiteral(CR_CHAT_SITE); }
QString Calculator() { return QStringLiteral(CR_CALCULATOR); }

}  // namespace ui::settings

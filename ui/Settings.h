#pragma once
// Settings of the build: the web addresses, the chat site and the calculator.
#include <QString>

namespace ui::settings {

QString publisherUrl();   // scheme and host
QString publisherHost();  // shown in status panel 1
QString partnerUrl();
QString chatSite();       // after "&Site=" in the chat link
QString calculator();     // the desktop calculator's program name

}  // namespace ui::settings

#pragma once
// Settings of the build: the web addresses, the chat site and the calculator.
#include <QString>

namespace ui::settings {

QString PublisherUrl();   // scheme and host
QString PublisherHost();  // shown in status panel 1
QString PartnerUrl();
QString ChatSite();       // after "&Site=" in the chat link
QString Calculator();     // the desktop calculator's program name

}  // namespace ui::settings

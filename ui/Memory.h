#pragma once
// What the program remembers from one run to the next, in the user's
// configuration folder ($XDG_CONFIG_HOME/customer-records/customer-records.conf):
// the window's place and size, the panels' places, the chosen search column
// and the folder of the last export. A file that cannot be read is passed
// over: every value is then its default, and the next write replaces it.
#include <QByteArray>
#include <QPoint>
#include <QString>
#include <optional>

namespace ui::memory {

// The window's saved geometry (QWidget::saveGeometry); empty when none.
QByteArray windowGeometry();
void setWindowGeometry(const QByteArray& geometry);

// A floating panel's top-left corner by the panel's name.
std::optional<QPoint> panelPlace(const QString& panel);
void setPanelPlace(const QString& panel, const QPoint& place);

// The search column as last chosen; empty when none.
QString searchColumn();
void setSearchColumn(const QString& column);

// A save dialog's proposed file: the name in the folder of the last export
// while that folder is still there, the bare name otherwise.
QString proposedSavePath(const QString& proposedName);
// Remembers the folder of a file just chosen in a save dialog.
void rememberSaveFolder(const QString& chosenFile);

}  // namespace ui::memory

/*
 * Keeps a few values between runs in a per-user QSettings store. Readers go through Read, setters
 * through Write, and each call opens the store anew. A reader accepts a value only when its stored
 * type is the expected one; otherwise it answers as if nothing had been saved.
 */
#include "ui/Memory.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace ui::memory {

namespace {

const QString kWindowGeometry = QStringLiteral("window/geometry");
const QString kPanelPlaces = QStringLiteral("panels/");
const QString kSearchColumn = QStringLiteral("search/column");
const QString kSaveFolder = QStringLiteral("export/folder");
// Longer texts are not what the program wrote: a damaged file.
constexpr qsizetype kLongestText = 4096;

// QSettings can be neither copied nor moved, hence the pointer. Its destructor writes pending
// changes, so a value set in Write is written out when Write returns.
std::unique_ptr<QSettings> Open() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("customer-records"),
                                       QStringLiteral("customer-records"));
}

// The value when the file reads cleanly and holds one; nothing otherwise.
std::optional<QVariant> Read(const QString& key) {
    const auto settings = Open();
    if (settings->status() != QSettings::NoError || !settings->contains(key)) return std::nullopt;
    return settings->value(key);
}

QString ReadText(const QString& key) {
    const auto value = Read(key);
    if (!value || value->typeId() != QMetaType::QString) return {};
    const QString text = value->toString();
    // A text of 4096 characters is still accepted; one of 4097 counts as none.
    return text.size() <= kLongestText ? text : QString();
}

void Write(const QString& key, const QVariant& value) {
    const auto settings = Open();
    // A damaged file is replaced rather than kept beside the new values.
    if (settings->status() != QSettings::NoError) settings->clear();
    settings->setValue(key, value);
}

}  // namespace

QByteArray windowGeometry() {
    const auto value = Read(kWindowGeometry);
    return value && value->typeId() == QMetaType::QByteArray ? value->toByteArray() : QByteArray();
}

void setWindowGeometry(const QByteArray& geometry) { Write(kWindowGeometry, geometry); }

std::optional<QPoint> panelPlace(const QString& panel) {
    const auto value = Read(kPanelPlaces + panel);
    // No place is kept apart from the place (0, 0), which is a valid corner.
    if (!value || value->typeId() != QMetaType::QPoint) return std::nullopt;
    return value->toPoint();
}

void setPanelPlace(const QString& panel, const QPoint& place) { Write(kPanelPlaces + panel, place); }

QString searchColumn() { return ReadText(kSearchColumn); }

void setSearchColumn(const QString& column) { Write(kSearchColumn, column); }

QString proposedSavePath(const QString& proposedName) {
    const QString folder = ReadText(kSaveFolder);
    // The folder may have gone since it was saved, so it is checked at each use. An absolute name
    // already carries its own folder and is left alone.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QFileInfo(proposedName).isAbsolute()) return proposedName;
    return QDir(folder).filePath(proposedName);
}

void rememberSaveFolder(const QString& chosenFile) {
    // Only the folder is kept: /data/out/list.txt stores /data/out. A relative name is resolved
    // against the current directory.
    Write(kSaveFolder, QFileInfo(chosenFile).absolutePath());
}

}  // namespace ui::memory

#include "export/RecordCardExport.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "db/TempFiles.h"
#include "export/ExportTexts.h"
#include "text/Gbk.h"
#include "ui/Messages.h"
#include "ui/Platform.h"
#include "ui/Settings.h"

namespace exporting {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The remark keeps its own lines, each ended the card's way: CR LF, a lone LF
// (what the memo gives) and a lone CR all become CR LF. Code page 936 never
// uses 10 or 13 inside a double-byte character, so bytes can be looked at one
// by one.
std::string WithCardLineEnds(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            out += kLineEnd;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += kLineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

// Written under a short hidden name beside the old file and renamed over it
// when complete: a failure leaves the old card, or no file, never half a
// card. A link is followed, so the link stays and its target gets the card.
bool WriteReplacing(const QString& chosen, const std::string& bytes) {
    const QFileInfo info(chosen);
    const QString resolved = info.isSymLink() && !info.symLinkTarget().isEmpty() ? info.symLinkTarget()
                                                                                  : info.absoluteFilePath();
    const std::string target = QFile::encodeName(resolved).toStdString();
    std::string temp;
    try {
        const std::string folder = db::tempfiles::FolderOf(target);
        db::tempfiles::RemoveStaleLeftovers(folder);
        temp = db::tempfiles::Create(folder, 0666);
    } catch (const std::exception&) {
        return false;
    }
    bool done = false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        done = at == bytes.size() && ::fsync(fd) == 0;
        done = ::close(fd) == 0 && done;
    }
    // A replaced card keeps its permissions.
    mode_t bits = 0;
    if (done && db::tempfiles::PermissionBits(target, bits)) done = ::chmod(temp.c_str(), bits) == 0;
    if (done) done = std::rename(temp.c_str(), target.c_str()) == 0;
    if (!done) ::unlink(temp.c_str());
    return done;
}

}  // namespace

RecordCardExport::RecordCardExport(QObject* parent) : QObject(parent) {}

std::optional<std::string> RecordCardExport::cardBytes(const db::CustomerRecord& record) {
    using namespace db::schema;
    std::string card;
    const auto line = [&card](std::string_view bytes) {
        card += bytes;
        card += kLineEnd;
    };
    const auto labelled = [&](const QString& label, int column) {
        line(text::gbk(label) + record.Stored(column).value_or(std::string()));
    };

    line(std::string(59, '-'));
    labelled(texts::kNumberLabel, kNumberColumn);
    labelled(texts::kNameLabel, kNameColumn);
    labelled(texts::kSexLabel, kSexColumn);
    labelled(texts::kCardLabel, kCardColumn);
    labelled(texts::kBalanceLabel, kBalanceColumn);
    labelled(texts::kJoinDateLabel, kJoinDateColumn);
    labelled(texts::kEditDateLabel, kEditDateColumn);
    labelled(texts::kAddressLabel, kAddressColumn);
    labelled(texts::kTelLabel, kTelColumn);
    labelled(texts::kMobileLabel, kMobileColumn);
    labelled(texts::kPostcodeLabel, kPostcodeColumn);
    line(text::gbk(texts::kRemarkLabel) + WithCardLineEnds(record.Stored(kRemarkColumn).value_or(std::string())));
    const std::optional<std::string> url = text::toGbk(ui::settings::publisherUrl());
    if (!url) return std::nullopt;
    line(std::string(12, '-') + text::gbk(texts::kFooterBrand) + std::string(5, '-') + *url +
         std::string(20, '-'));
    return card;
}

void RecordCardExport::exportCard(const std::optional<db::CustomerRecord>& record, const QString& name) {
    const auto chosen = ui::currentDialogs().askSaveFileName({name + texts::kCardSuffix, texts::kDefaultSuffix});
    if (!chosen) return;

    const std::optional<std::string> card = record ? cardBytes(*record) : std::nullopt;
    bool written = false;
    if (card) written = WriteReplacing(*chosen, *card);
    if (!written) {
        ui::showMessage(texts::kExportFailed);
        return;
    }
    ui::currentPlatform().openFile(*chosen);
}

}  // namespace exporting

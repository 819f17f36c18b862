#include "export/RecordCardExport.h"

#include <QFile>

#include <exception>

#include "db/ReplacedFile.h"
#include "export/ExportTexts.h"
#include "text/Gbk.h"
#include "ui/Memory.h"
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
    // The dialog opens in the folder of the last export.
    const auto chosen = ui::currentDialogs().askSaveFileName(
        {ui::memory::proposedSavePath(name + texts::kCardSuffix), texts::kDefaultSuffix});
    if (!chosen) return;
    ui::memory::rememberSaveFolder(*chosen);

    const std::optional<std::string> card = record ? cardBytes(*record) : std::nullopt;
    if (!card) {
        ui::showMessage(texts::kExportFailed);
        return;
    }
    // Written under a hidden name beside the old file and renamed over it
    // when complete: a failure leaves the old card, or no file, never half a
    // card.
    try {
        db::ReplaceFileWith(QFile::encodeName(*chosen).toStdString(), *card);
    } catch (const db::OwnFileError&) {
        ui::showMessage(texts::ownFileRefused(*chosen));
        return;
    } catch (const std::exception&) {
        ui::showMessage(texts::kExportFailed);
        return;
    }
    ui::currentPlatform().openFile(*chosen);
}

}  // namespace exporting

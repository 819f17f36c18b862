#include "export/RecordCardExport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>

#include "editor/EditorPanel.h"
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

}  // namespace

RecordCardExport::RecordCardExport(const editor::EditorPanel& panel, QObject* parent)
    : QObject(parent), panel_(panel) {}

std::optional<std::string> RecordCardExport::CardBytes() const {
    std::string card;
    const auto line = [&card](std::string_view bytes) {
        card += bytes;
        card += kLineEnd;
    };
    bool encodable = true;
    const auto labelled = [&](const QString& label, const QWidget* control) {
        const std::optional<std::string> bytes = panel_.BytesOf(control);
        if (!bytes) {
            encodable = false;
            return;
        }
        line(text::Gbk(label) + *bytes);
    };

    line(std::string(59, '-'));
    labelled(texts::NumberLabel(), panel_.ID);
    labelled(texts::NameLabel(), panel_.U_Name);
    labelled(texts::SexLabel(), panel_.U_Sex);
    labelled(texts::CardLabel(), panel_.U_card);
    labelled(texts::BalanceLabel(), panel_.U_balance);
    labelled(texts::JoinDateLabel(), panel_.DateTime);
    labelled(texts::EditDateLabel(), panel_.EditDate);
    labelled(texts::AddressLabel(), panel_.U_Address);
    labelled(texts::TelLabel(), panel_.U_Tel);
    labelled(texts::MobileLabel(), panel_.U_Mobile);
    labelled(texts::PostcodeLabel(), panel_.U_postcode);
    if (const auto remark = panel_.BytesOf(panel_.Beizhu)) {
        line(text::Gbk(texts::RemarkLabel()) + WithCardLineEnds(*remark));
    } else {
        encodable = false;
    }
    const std::optional<std::string> url = text::ToGbk(ui::settings::PublisherUrl());
    if (!url) return std::nullopt;
    line(std::string(12, '-') + text::Gbk(texts::FooterBrand()) + std::string(5, '-') + *url +
         std::string(20, '-'));
    if (!encodable) return std::nullopt;
    return card;
}

void RecordCardExport::N12Click() {
    const QString proposed = panel_.TextOf(panel_.U_Name) + texts::CardSuffix();
    const auto chosen = ui::CurrentDialogs().AskSaveFileName({proposed, texts::DefaultSuffix()});
    if (!chosen) return;

    const std::optional<std::string> card = CardBytes();
    bool written = false;
    if (card) {
        // Written beside the old file and renamed over it when complete: a
        // failure leaves the old card, or no file, never half a card.
        QSaveFile file(*chosen);
        written = file.open(QIODevice::WriteOnly) &&
                  file.write(card->data(), static_cast<qint64>(card->size())) ==
                      static_cast<qint64>(card->size()) &&
                  file.commit();
    }
    if (!written) {
        ui::ShowMessage(texts::ExportFailed());
        return;
    }
    ui::CurrentPlatform().OpenFile(*chosen);
}

}  // namespace exporting

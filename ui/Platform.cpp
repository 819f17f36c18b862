#include "ui/Platform.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>

namespace ui {

namespace {

// The bytes a URL cannot carry as they are: blanks and other control
// characters, bytes above ASCII and the few ASCII characters that are never
// allowed in one. Everything else, "%" above all, stands as it is: the links
// come with their values already percent-encoded once, and encoding the "%"
// of such an escape again would hand the desktop "%2520" for a blank.
bool NeedsEscape(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return true;
        default:
            return false;
    }
}

QByteArray EscapedOnce(const std::string& link) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(static_cast<qsizetype>(link.size()));
    for (const char ch : link) {
        const auto c = static_cast<unsigned char>(ch);
        if (!NeedsEscape(c)) {
            out += ch;
            continue;
        }
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    return out;
}

class DesktopPlatform : public Platform {
public:
    void openLink(const std::string& link) override {
        // Tolerant: a lone "%" that starts no escape (in a page address) is
        // read as the character itself.
        open(QUrl::fromEncoded(EscapedOnce(link), QUrl::TolerantMode));
    }

    void openFile(const QString& path) override { open(QUrl::fromLocalFile(path)); }

    void startProgram(const QString& program) override { QProcess::startDetached(program, {}); }

    std::uint32_t tickCount() override {
        // Milliseconds of the monotonic clock since its reference point (the
        // system's start); only differences are used.
        QElapsedTimer now;
        now.start();
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.msecsSinceReference()));
    }

    QDateTime currentDateTime() override { return QDateTime::currentDateTime(); }

private:
    // The window system's own way where it has one; where it has none (a
    // display-less platform) the desktop's opener is started directly with
    // the same encoded address. Results are ignored, as ever.
    static void open(const QUrl& url) {
        if (QDesktopServices::openUrl(url)) return;
        QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())});
    }
};

DesktopPlatform& Desktop() {
    static DesktopPlatform platform;
    return platform;
}

Platform* g_platform = nullptr;

}  // namespace

Platform& currentPlatform() { return g_platform ? *g_platform : Desktop(); }
void setPlatform(Platform* platform) { g_platform = platform; }

}  // namespace ui

#include "ui/Platform.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>

namespace ui {

namespace {

class DesktopPlatform : public Platform {
public:
    DesktopPlatform() { timer_.start(); }

    void openLink(const std::string& link) override {
        // The link's bytes go out as they are; bytes outside printable ASCII
        // are percent-encoded, the only way a URL can carry them.
        const QByteArray raw(link.data(), static_cast<qsizetype>(link.size()));
        const QByteArray encoded = raw.toPercentEncoding(":/?&=@+#%!$'()*,;~[]");
        QDesktopServices::openUrl(QUrl::fromEncoded(encoded, QUrl::TolerantMode));
    }

    void openFile(const QString& path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

    void startProgram(const QString& program) override { QProcess::startDetached(program, {}); }

    std::uint32_t tickCount() override {
        // A boot-time-based count would do as well; only differences are used.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(timer_.msecsSinceReference()));
    }

    QDateTime currentDateTime() override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer timer_;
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

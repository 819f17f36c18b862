// The style and the palette are the desktop's: a style asked for on the
// command line or by QT_STYLE_OVERRIDE stays, and the floating panels'
// captions can be read in light and dark palettes alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QImage>
#include <QPixmap>
#include <algorithm>

#include "desktop/Application.h"
#include "editor/EditorPanel.h"
#include "tests/support/WindowFixture.h"
#include "ui/Widgets.h"

using testing_support::WindowFixture;

namespace {

// Puts the application's style and palette back as they were.
class StyleScope {
public:
    StyleScope() : style_(QApplication::style()->name()), palette_(QApplication::palette()) {}
    ~StyleScope() {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
    }

private:
    QString style_;
    QPalette palette_;
};

TEST(Theme, TheStyleQtWasAskedForStays) {
    StyleScope keep;
    for (const char* asked : {"Windows", "Fusion"}) {
        // What -style or QT_STYLE_OVERRIDE make QApplication choose.
        QApplication::setStyle(QStyleFactory::create(QLatin1String(asked)));
        desktop::setUpApplication(*qApp, QStringLiteral("customer-records"));
        EXPECT_EQ(QApplication::style()->name(), QString::fromLatin1(asked).toLower());
    }
}

QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

TEST(Theme, PanelCaptionsStandOutInLightAndDarkPalettes) {
    StyleScope keep;
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", QApplication::style()->standardPalette()}, {"dark", DarkPalette()}};
    for (const auto& [name, palette] : palettes) {
        QApplication::setPalette(palette);
        WindowFixture w;
        ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
        const std::pair<const char*, const char*> captions[] = {{"Label13", "Label18"}, {"Label15", "Label17"}};
        for (const auto& [bandName, titleName] : captions) {
            auto* band = w.Find<QLabel>(bandName);
            auto* title = w.Find<QLabel>(titleName);
            const double ratio = ui::contrastRatio(band->palette().color(QPalette::Window),
                                                   title->palette().color(QPalette::WindowText));
            EXPECT_GE(ratio, 4.5) << name << ' ' << titleName;
        }
        // The editor's labels can be read on its body too.
        const QPalette body = w.Find<QWidget>("GroupBox")->palette();
        EXPECT_GE(ui::contrastRatio(body.color(QPalette::Window), body.color(QPalette::WindowText)), 4.5) << name;
    }
}

// As drawn: the title's darkest or lightest pixel against the band beside it.
double DrawnCaptionContrast(QWidget& form, QWidget* band, QWidget* title) {
    const QImage shot = form.grab().toImage();
    const QPoint bandCorner = band->mapTo(&form, QPoint(band->width() - 30, band->height() / 2));
    const QColor background = shot.pixelColor(bandCorner);
    double best = 1.0;
    const QRect titleRect(title->mapTo(&form, QPoint(0, 0)), title->size());
    for (int y = titleRect.top(); y <= titleRect.bottom(); ++y) {
        for (int x = titleRect.left(); x <= titleRect.right(); ++x) {
            best = std::max(best, ui::contrastRatio(shot.pixelColor(x, y), background));
        }
    }
    return best;
}

TEST(Theme, ThePanelCaptionsAsDrawnInTheDarkPalette) {
    StyleScope keep;
    QApplication::setPalette(DarkPalette());
    WindowFixture w;
    ASSERT_EQ(w.Start(), MainWindow::Outcome::Running);
    w.Form().resize(800, 600);
    for (const char* panel : {"GroupBox", "SetPassPanel"}) w.Find<QWidget>(panel)->show();
    EXPECT_GE(DrawnCaptionContrast(w.Form(), w.Find<QWidget>("Label13"), w.Find<QWidget>("Label18")), 4.5);
    EXPECT_GE(DrawnCaptionContrast(w.Form(), w.Find<QWidget>("Label15"), w.Find<QWidget>("Label17")), 4.5);
    // The window is dark throughout, not only the panels.
    EXPECT_LT(w.Find<QWidget>("GroupBox3")->palette().color(QPalette::Window).lightness(), 80);
    // A picture to look at, where one is asked for.
    const QString folder = qEnvironmentVariable("CR_SCREENSHOT_DIR");
    if (!folder.isEmpty()) w.Form().grab().save(folder + QStringLiteral("/dark-800x600.png"));
}

TEST(Theme, ContrastRatiosAsTheGuidelinesMeasureThem) {
    struct Case { QColor a, b; double ratio; };
    const Case cases[] = {{Qt::black, Qt::white, 21.0}, {Qt::white, Qt::white, 1.0},
                          {QColor(0xC0, 0xC0, 0xC0), QColor(0x30, 0x8c, 0xc6), 2.03}};
    for (const Case& c : cases) EXPECT_NEAR(ui::contrastRatio(c.a, c.b), c.ratio, 0.05) << c.a.name().toStdString();
    // A band already dark enough is kept as it is.
    EXPECT_EQ(ui::captionBand(QColor(0, 0, 0x80), QColor(0xC0, 0xC0, 0xC0)), QColor(0, 0, 0x80));
}

}  // namespace

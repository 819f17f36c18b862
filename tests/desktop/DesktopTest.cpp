// The program among the desktop's windows: Qt's own Chinese texts, the message
// boxes of the main window, and what decides whether a window can open at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <fstream>
#include <functional>
#include <optional>

#include "ui/Messages.h"
#include "desktop/Application.h"
#include "desktop/CommandLine.h"
#include "tests/support/TestFolder.h"

namespace {

// Runs `inspect` on the modal box as soon as it is shown; it must close it.
void WhenModalShown(std::function<void(QWidget*)> inspect) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            inspect(modal);
        }
    });
    timer->start();
}

bool TranslationsInstalled() {
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm"));
}

// Qt's translations for the length of a test.
class ChineseQt {
public:
    ChineseQt() : translator_(desktop::installQtTranslations(*qApp)) {}
    ~ChineseQt() {
        if (translator_) {
            QCoreApplication::removeTranslator(translator_);
            delete translator_;
        }
    }
    bool Installed() const { return translator_ != nullptr; }

private:
    QTranslator* translator_;
};

TEST(QtTexts, QuestionBoxAndStandardButtonsReadChinese) {
    if (!TranslationsInstalled()) GTEST_SKIP() << "Qt's zh_CN translations are not installed";
    ChineseQt chinese;
    ASSERT_TRUE(chinese.Installed());

    QWidget window;
    window.resize(600, 400);
    window.show();
    ui::setDialogParent(&window);
    QString yes, no;
    WhenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(ui::askYesNo(QStringLiteral("确认"), QStringLiteral("真的要退出吗?"), ui::Icon::Warning,
                                    ui::Button::No, false));
    ui::setDialogParent(nullptr);
    EXPECT_TRUE(yes.startsWith(QStringLiteral("是"))) << yes.toStdString();
    EXPECT_TRUE(no.startsWith(QStringLiteral("否"))) << no.toStdString();

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

TEST(MessageBoxes, BelongToTheMainWindowCentredWithoutMinimiseOrMaximise) {
    QWidget window;
    window.setGeometry(200, 150, 900, 700);
    window.show();
    ui::setDialogParent(&window);
    QWidget* parent = nullptr;
    Qt::WindowFlags flags;
    QPoint boxCentre;
    WhenModalShown([&](QWidget* box) {
        parent = box->parentWidget();
        flags = box->windowFlags();
        boxCentre = box->frameGeometry().center();
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    ui::showMessage(QStringLiteral("没有发现数据库"));
    ui::setDialogParent(nullptr);

    EXPECT_EQ(parent, &window);
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    const QPoint windowCentre = window.frameGeometry().center();
    EXPECT_LE((boxCentre - windowCentre).manhattanLength(), 4)
        << boxCentre.x() << "," << boxCentre.y() << " vs " << windowCentre.x() << "," << windowCentre.y();
}

// The save dialog of both exports: choosing a file that exists asks before it
// is replaced; No keeps the dialog open, Yes gives the name.
TEST(SaveDialog, AsksBeforeReplacingAFileThatExists) {
    const testing_support::TestFolder folder;
    const QString existing = QString::fromStdString(folder.File("old.txt"));
    std::ofstream(folder.File("old.txt")) << "keep";
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        QString question;
        bool stillOpen = false;
        WhenModalShown([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // The replace question comes while accept() runs: answered from a timer.
            auto* timer = new QTimer(qApp);
            timer->setInterval(10);
            QObject::connect(timer, &QTimer::timeout, [timer, &question, answer] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    timer->stop();
                    timer->deleteLater();
                    question = box->text();
                    box->button(answer)->click();
                }
            });
            timer->start();
            dialog->selectFile(existing);
            static_cast<QDialog*>(dialog)->accept();  // the dialog's own OK, with its checks
            stillOpen = dialog->isVisible();
            if (stillOpen) dialog->reject();
        });
        const std::optional<QString> chosen =
            ui::currentDialogs().askSaveFileName({QStringLiteral("old.txt"), QStringLiteral("txt")});
        EXPECT_TRUE(question.contains(QStringLiteral("old.txt"))) << question.toStdString();
        if (answer == QMessageBox::Yes) {
            EXPECT_EQ(chosen, std::optional<QString>(existing));
            EXPECT_FALSE(stillOpen);
        } else {
            EXPECT_EQ(chosen, std::nullopt);
            EXPECT_TRUE(stillOpen);
        }
    }
}

TEST(Application, WindowsShowTheirOwnCaptionOnly) {
    // A display name would be appended to every caption by the window
    // system ("<caption> — <display name>").
    QTranslator* translator = desktop::setUpApplication(*qApp, QStringLiteral("customer-records"));
    delete translator;  // Qt's texts stay as they were for the other tests
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("customer-records"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), desktop::version());
    EXPECT_FALSE(desktop::version().isEmpty());
}

TEST(CommandLine, DisplayIsNeededByTheDesktopPlatformsOnly) {
    struct Case {
        const char* platforms;
        const char* display;
        const char* wayland;
        bool available;
    };
    const Case cases[] = {
        {"", "", "", false},
        {"", ":0", "", true},
        {"", "", "wayland-0", true},
        {"xcb", "", "", false},
        {"wayland", "", "", false},
        {"wayland-egl", "", "", false},
        {"xcb;wayland", "", "", false},
        {"xcb:nograb", "", "", false},
        {"offscreen", "", "", true},
        {"minimal", "", "", true},
        {"offscreen:fontengine=freetype", "", "", true},
        {"wayland;offscreen", "", "", true},
        {"xcb", ":1", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop::displayAvailable(QString::fromLatin1(c.platforms), QString::fromLatin1(c.display),
                                            QString::fromLatin1(c.wayland)),
                  c.available)
            << "platforms '" << c.platforms << "' DISPLAY '" << c.display << "' WAYLAND_DISPLAY '" << c.wayland
            << "'";
    }
}

}  // namespace

/*
 * Shows the finished report as read-only text that can be copied whole to the clipboard, and stays
 * open until it is closed.
 */
#include "import/gui/ReportWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "import/ImportTexts.h"

namespace importing::gui {

ReportWindow::ReportWindow(const QString& report, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("importReport"));
    setWindowTitle(texts::kReportTitle);
    resize(520, 360);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QPlainTextEdit(report, this);
    text->setObjectName(QStringLiteral("importReportText"));
    text->setReadOnly(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(this);
    // ActionRole keeps the dialog open after copying, whereas the close button accepts it.
    QPushButton* copy = buttons->addButton(texts::kCopyReport, QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("importCopyReport"));
    QPushButton* close = buttons->addButton(texts::kClose, QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("importCloseReport"));
    // The text is captured by value: `report` is only a reference, and the caller may have passed
    // a temporary that is gone when the button is clicked.
    connect(copy, &QPushButton::clicked, this, [report] { QApplication::clipboard()->setText(report); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace importing::gui

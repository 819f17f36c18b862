#include "export/WorkbookExport.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QWidget>

#include "db/Dataset.h"
#include "export/ExportTexts.h"
#include "export/WorkbookWriter.h"
#include "ui/Memory.h"
#include "ui/Messages.h"

namespace exporting {

namespace {

// A short export finishes before the progress dialog would show at all.
constexpr int kProgressDelayMs = 500;

}  // namespace

WorkbookExport::WorkbookExport(db::Dataset& query, QWidget* window, QObject* parent)
    : QObject(parent), query_(query), window_(window) {}

void WorkbookExport::exportWorkbook() {
    // The dialog opens in the folder of the last export.
    const auto chosen = ui::currentDialogs().askSaveFileName(
        {ui::memory::proposedSavePath(texts::kProposedWorkbookName), texts::kDefaultSuffix});
    if (!chosen) return;
    ui::memory::rememberSaveFolder(*chosen);

    WorkbookResult result;
    {
        // Modal, so nothing else runs against the dataset while the export walks
        // it; the event loop still runs between batches of rows, so the window
        // keeps painting and the clock keeps ticking. Cancel drops the partial
        // workbook and ends the export without a message.
        QProgressDialog progress(texts::kProgressLabel, texts::kProgressCancel, 0,
                                 query_.RecordCount(), window_);
        progress.setWindowTitle(texts::kProgressTitle);
        progress.setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
        progress.setMinimumDuration(kProgressDelayMs);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        progress.setValue(0);
        result = WriteWorkbook(query_, *chosen, [&progress](int done, int /*total*/) {
            progress.setValue(done);
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    }

    switch (result) {
        case WorkbookResult::Saved:
            ui::showBox(texts::kSavedCaption, texts::kSaved, ui::Icon::Information);
            break;
        case WorkbookResult::NoWriter:
            ui::showBox(texts::kNoWriterCaption, texts::kNoWriter, ui::Icon::Warning);
            break;
        case WorkbookResult::Failed:
            ui::showMessage(texts::kExportFailed);
            break;
        case WorkbookResult::OwnFile:
            ui::showMessage(texts::ownFileRefused(*chosen));
            break;
        case WorkbookResult::Cancelled:
            break;
    }
}

}  // namespace exporting

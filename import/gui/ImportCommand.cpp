#include "import/gui/ImportCommand.h"

#include <QFile>
#include <QWidget>

#include "db/Database.h"
#include "import/ImportTexts.h"
#include "import/WrittenRows.h"
#include "import/gui/ImportWindow.h"
#include "import/gui/ReportWindow.h"
#include "text/Gbk.h"
#include "ui/Clock.h"
#include "ui/Messages.h"
#include "ui/Progress.h"
#include "ui/RecordsView.h"

namespace importing::gui {

ImportCommand::ImportCommand(db::Database& database, const ui::Clock& clock, ui::RecordsView& view, QWidget* window,
                             QObject* parent)
    : QObject(parent), database_(database), clock_(clock), view_(view), window_(window) {}

void ImportCommand::importCustomers() {
    const auto chosen = ui::currentDialogs().askOpenFileName({texts::kDialogTitle, texts::kFileFilter});
    if (!chosen) return;
    QFile file(*chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        ui::showMessage(texts::kCannotOpen.arg(*chosen));
        return;
    }

    ImportOptions options;
    // The clock's own text of the day, as the add command writes it.
    options.today = text::toGbk(clock_.todayText()).value_or(std::string());
    options.formats = &database_.Formats();
    DuplicateIndex index;
    index.loadExisting(database_);

    ImportWindow preview(file, *chosen, index, options, window_);
    if (preview.exec() != QDialog::Accepted) return;

    ImportReport report;
    WrittenRows written;
    try {
        const auto source = openSource(file, preview.settings(), Reach::AllRows, preview.takeStringUses());
        const auto watch = ui::currentProgressWindows().watch(
            {texts::kDialogTitle, texts::kProgressLabel, texts::kCancel, 500, window_});
        // The keys the preview read serve again unless the table changed since.
        report = importRows(*source, preview.mapping(), preview.options(), database_,
                            [&watch](int) { return watch->keepGoing(); }, &written, &index);
    } catch (const ImportError& e) {
        // The file changed or went away after the preview; nothing was imported.
        ui::showMessage(e.message());
        return;
    }
    if (report.created > 0) {
        // The new records come last in the table; the grid shows them there.
        view_.showAdded(written.rows());
        view_.moveToLast();
    }
    ReportWindow(report.text(), window_).exec();
}

}  // namespace importing::gui

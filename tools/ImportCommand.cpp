/*
 * Runs one import from start to end: opens the input, settles how to read it, maps columns from
 * the header and passes the rows to importRows with an open database. The database is opened last,
 * so an input that cannot be opened, an unsure character set or a missing name column ends the run
 * before it is touched. Import and database exceptions end as a message on standard error and
 * status 1.
 */
#include "tools/ImportCommand.h"

#include <QDate>
#include <QFile>
#include <cstdio>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Schema.h"
#include "import/ImportTexts.h"
#include "import/Importer.h"
#include "import/SourceFile.h"
#include "text/Gbk.h"
#include "text/LocaleFormats.h"

namespace tools {

namespace {

void Say(const QString& message) {
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

int ImportIntoDatabase(const ImportRequest& request, const std::string& databasePath, const std::atomic<bool>* stop) {
    const QString fileName = QString::fromLocal8Bit(request.file.c_str());
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Say(importing::texts::kCannotOpen.arg(fileName) + QLatin1Char('\n'));
        return 1;
    }
    try {
        importing::SourceSettings settings = importing::detectSource(file, fileName);
        settings.sheet = request.sheet;
        // A workbook skips this block, so a charset given along with one is ignored without a
        // message.
        if (settings.kind != importing::FileKind::Workbook) {
            if (!request.charset.empty()) {
                // Detection may have moved the file position; after the rewind, peek hands over
                // the first four bytes without consuming them.
                file.seek(0);
                settings.charset = importing::chosenCharset(QByteArray::fromStdString(request.charset), file.peek(4));
            } else if (!settings.charset.sure()) {
                Say(importing::texts::kCharsetUnsure + QStringLiteral(" (--charset %1?)\n")
                                                           .arg(QString::fromLatin1(settings.charset.name)));
                return 1;
            }
        }
        const auto source = importing::openSource(file, settings);
        const importing::Mapping mapping = importing::guessMapping(source->header());
        if (!importing::maps(mapping, db::schema::kNameColumn)) {
            Say(importing::texts::kNoNameMapped + QLatin1Char('\n'));
            return 1;
        }

        // Declared before options and database, which both receive its address, so that it is
        // destroyed after them.
        const text::LocaleFormats formats;
        importing::ImportOptions options;
        options.duplicates = request.addDuplicates ? importing::DuplicatePolicy::Add : importing::DuplicatePolicy::Skip;
        options.problems = request.stopOnRefused ? importing::ProblemPolicy::Stop : importing::ProblemPolicy::SkipRow;
        options.today = text::gbk(formats.FormatDate(QDate::currentDate()));
        options.formats = &formats;

        db::Database database;
        database.SetDefaultExt("");
        database.SetMustExist(true);
        database.SetFileName(databasePath);
        database.SetFormats(&formats);
        database.Open();
        // The callback yields false once the stop flag is raised; with a null stop it is true
        // throughout.
        const importing::ImportReport report = importing::importRows(
            *source, mapping, options, database, [stop](int) { return !(stop && stop->load()); });
        std::fputs(report.text().toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        switch (report.outcome) {
            case importing::ImportReport::Outcome::Done: return 0;
            case importing::ImportReport::Outcome::Cancelled: return 130;
            default: return 1;
        }
    } catch (const importing::ImportError& e) {
        Say(e.message() + QLatin1Char('\n'));
    } catch (const db::DatabaseError& e) {
        Say(text::fromGbk(e.Message()) + QLatin1Char('\n'));
    }
    // Reached only from the two handlers above, as every path through the try block returns; other
    // exception types pass to the caller.
    return 1;
}

}  // namespace tools

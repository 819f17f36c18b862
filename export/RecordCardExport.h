#pragma once
// "导出文本文件": the record the editor panel shows, as it stands, to a record
// card (a code page 936 text file with CR LF lines), then opened for the user.
#include <QObject>
#include <optional>
#include <string>

#include "db/CustomerRecord.h"

namespace exporting {

class RecordCardExport : public QObject {
    Q_OBJECT
public:
    explicit RecordCardExport(QObject* parent = nullptr);

    // Asks for the file name (proposed: `name` + ".txt"), writes the record's
    // card and opens it. `record` is nothing when the editor holds a character
    // code page 936 cannot hold: the export then fails.
    void exportCard(const std::optional<db::CustomerRecord>& record, const QString& name);

    // The card's bytes for a record.
    static std::optional<std::string> cardBytes(const db::CustomerRecord& record);
};

}  // namespace exporting

#pragma once
// "导出文本文件": the record the editor panel shows, as it stands, to a record
// card (a code page 936 text file with CR LF lines), then opened for the user.
#include <QObject>
#include <optional>
#include <string>

namespace editor {
class EditorPanel;
}

namespace exporting {

class RecordCardExport : public QObject {
    Q_OBJECT
public:
    RecordCardExport(const editor::EditorPanel& panel, QObject* parent);

    // Handler of the editor's popup entry N12.
    void N12Click();

private:
    // The card's bytes for the panel's current texts; nothing when a control
    // holds a character code page 936 cannot hold.
    std::optional<std::string> CardBytes() const;

    const editor::EditorPanel& panel_;
};

}  // namespace exporting

#pragma once
// The editor's fields, one row per column of `info` in column order: the
// control's form name, the name messages give the field, and what "+" (a new
// record) puts into it. The panel builds its field list, its labels for
// messages and its emptying from this table alone.
#include <QString>
#include <array>
#include <cstddef>

#include "db/Schema.h"
#include "editor/EditorTexts.h"

namespace editor {

enum class OnNewRecord {
    Empty,  // emptied
    Zero,   // "0"
    Male,   // "男", the list of sexes restored
    Kept,   // left as it was (the edit date)
};

struct EditorField {
    db::schema::InfoColumn column;
    const char* objectName;
    const QString* label;
    OnNewRecord onNewRecord;
};

inline constexpr std::array<EditorField, db::schema::kInfoColumnCount> kEditorFields = {{
    {db::schema::kNumberColumn, "ID", &texts::kNumberField, OnNewRecord::Empty},
    {db::schema::kNameColumn, "U_Name", &texts::kNameField, OnNewRecord::Empty},
    {db::schema::kSexColumn, "U_Sex", &texts::kSexField, OnNewRecord::Male},
    {db::schema::kCardColumn, "U_card", &texts::kCardField, OnNewRecord::Empty},
    {db::schema::kBalanceColumn, "U_balance", &texts::kBalanceField, OnNewRecord::Zero},
    {db::schema::kJoinDateColumn, "DateTime", &texts::kJoinDateField, OnNewRecord::Empty},
    {db::schema::kEditDateColumn, "EditDate", &texts::kEditDateField, OnNewRecord::Kept},
    {db::schema::kTelColumn, "U_Tel", &texts::kTelField, OnNewRecord::Empty},
    {db::schema::kMobileColumn, "U_Mobile", &texts::kMobileField, OnNewRecord::Empty},
    {db::schema::kQQColumn, "U_QQ", &texts::kQQField, OnNewRecord::Empty},
    {db::schema::kEmailColumn, "U_Email", &texts::kEmailField, OnNewRecord::Empty},
    {db::schema::kAddressColumn, "U_Address", &texts::kAddressField, OnNewRecord::Empty},
    {db::schema::kPostcodeColumn, "U_postcode", &texts::kPostcodeField, OnNewRecord::Empty},
    {db::schema::kRemarkColumn, "Beizhu", &texts::kRemarkField, OnNewRecord::Empty},
}};

constexpr bool InColumnOrder() {
    for (std::size_t i = 0; i < kEditorFields.size(); ++i) {
        if (static_cast<std::size_t>(kEditorFields[i].column) != i) return false;
    }
    return true;
}
static_assert(InColumnOrder(), "one row per column of info, in column order");

inline const EditorField& editorField(int column) { return kEditorFields.at(static_cast<std::size_t>(column)); }

}  // namespace editor

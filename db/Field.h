#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "db/FieldKind.h"
#include "db/Value.h"

namespace db {

class Dataset;

// One result column of a Dataset. Its value is that of the dataset's current
// row (or of the row a bound view is drawing, see Dataset::DrawRowScope).
class Field {
public:
    Field(const Dataset& owner, int index, std::string name, FieldKind kind)
        : owner_(&owner), index_(index), name_(std::move(name)), kind_(kind) {}

    const std::string& FieldName() const { return name_; }
    FieldKind Kind() const { return kind_; }
    int Index() const { return index_; }

    // The value as text by kind; the empty text without a current row.
    std::string Text() const;
    // An integer field's number (0 without a row); a text field's text read as a
    // signed 32-bit whole number, else DatabaseError "'<text>' is not a valid integer value".
    std::int32_t AsInteger() const;
    // The typed value; null without a current row.
    db::Value Value() const;
    // The engine's text of the stored value, bytes unchanged ("" for null).
    std::string_view Raw() const;
    bool IsNull() const;

private:
    const Dataset* owner_;
    int index_;
    std::string name_;
    FieldKind kind_;
};

}  // namespace db

/*
 * Reads one column's value through the dataset that owns it. No value is kept here: each read asks
 * for the row anew, so a Field follows the cursor and must not outlive its dataset.
 */
#include "db/Field.h"

#include "db/Convert.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"

namespace db {

std::string_view Field::Raw() const {
    return owner_->RawAt(owner_->ReadRow(), index_);
}

bool Field::IsNull() const {
    return owner_->IsNullAt(owner_->ReadRow(), index_);
}

std::string Field::Text() const {
    const int row = owner_->ReadRow();
    if (row < 0) return {};
    return owner_->TextAt(row, index_);
}

std::int32_t Field::AsInteger() const {
    if (kind_ == FieldKind::Integer) return detail::ReadInteger(Raw());
    // Other kinds go through their displayed text, which is also what the error quotes.
    const std::string text = Text();
    if (auto v = detail::ParseStrictInteger(text)) return *v;
    throw DatabaseError("'" + text + "' is not a valid integer value");
}

db::Value Field::Value() const {
    const int row = owner_->ReadRow();
    if (row < 0) return {};
    return owner_->ValueAt(row, index_);
}

}  // namespace db

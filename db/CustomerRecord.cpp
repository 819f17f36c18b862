/*
 * Moves customer fields between a dataset and the parameter lists of the add and save statements,
 * holding each field in two forms: the stored bytes, which may be null, and the text to show.
 * FromRow and Set fill both forms, while Assign fills the bytes and empties the text. Binding and
 * SameStored work from the stored form alone.
 */
#include "db/CustomerRecord.h"

#include <algorithm>

#include "db/Database.h"
#include "db/DatabaseError.h"
#include "db/Schema.h"
#include "db/Dataset.h"

namespace db {

CustomerRecord CustomerRecord::FromRow(const Dataset& dataset, int row) {
    if (!dataset.Active()) {
        throw DatabaseError(dataset.Name() + ": Cannot perform this operation on a closed dataset");
    }
    CustomerRecord record;
    for (int i = 0; i < kFieldCount; ++i) {
        const std::string_view column = schema::kInfoColumns[static_cast<std::size_t>(i)];
        int at = -1;
        // The search stops at the first match, so of two columns with the same name the leftmost
        // is read.
        for (int c = 0; c < dataset.FieldCount() && at < 0; ++c) {
            if (schema::SameName(dataset.Fields(c).FieldName(), column)) at = c;
        }
        if (at < 0) throw MissingColumnError(std::string(schema::kInfo), std::string(column));
        FieldValue& field = record.fields_[static_cast<std::size_t>(i)];
        // A null leaves `stored` without a value; the shown text is still taken from the dataset.
        if (!dataset.IsNullAt(row, at)) field.stored = std::string(dataset.RawAt(row, at));
        field.text = dataset.TextAt(row, at);
    }
    return record;
}

CustomerRecord CustomerRecord::FromCurrentRow(const Dataset& dataset) { return FromRow(dataset, dataset.ReadRow()); }

void CustomerRecord::RequireColumns(const std::vector<std::string>& columns) {
    for (std::string_view needed : schema::kInfoColumns) {
        if (std::none_of(columns.begin(), columns.end(), [&](const std::string& c) { return schema::SameName(c, needed); })) {
            throw MissingColumnError(std::string(schema::kInfo), std::string(needed));
        }
    }
}

void CustomerRecord::Set(int field, Bytes bytes) {
    // The text must be copied before `bytes` is moved away. A null gives an empty text.
    std::string text = bytes.value_or(std::string());
    Set(field, std::move(bytes), std::move(text));
}

void CustomerRecord::Set(int field, Bytes bytes, std::string text) {
    // An index outside 0 to kFieldCount - 1 makes at() throw std::out_of_range before anything is
    // changed.
    FieldValue& value = fields_.at(static_cast<std::size_t>(field));
    value.stored = std::move(bytes);
    value.text = std::move(text);
}

void CustomerRecord::Assign(int field, std::string_view bytes) { AssignInPlace(field).assign(bytes); }

std::string& CustomerRecord::AssignInPlace(int field) {
    FieldValue& value = fields_.at(static_cast<std::size_t>(field));
    // Only a null gets a new string. Otherwise the old bytes stay along with their capacity, so a
    // caller that appends must clear the string first.
    if (!value.stored) value.stored.emplace();
    value.text.clear();
    return *value.stored;
}

Param CustomerRecord::BoundValue(int field) const {
    const Bytes& bytes = Stored(field);
    return bytes ? Param(*bytes) : Param(Null{});
}

Params CustomerRecord::InsertValues(std::string_view today) const {
    Params values;
    values.reserve(schema::kInsertColumns.size());
    for (schema::InfoColumn column : schema::kInsertColumns) {
        // Dates held in the record are passed over, but `today` still takes each date's place in
        // the column order.
        const bool date = column == schema::kJoinDateColumn || column == schema::kEditDateColumn;
        values.push_back(date ? Param(std::string(today)) : BoundValue(column));
    }
    return values;
}

Params CustomerRecord::UpdateValues(long long number) const {
    Params values;
    values.reserve(schema::kUpdateColumns.size() + 1);
    for (schema::InfoColumn column : schema::kUpdateColumns) values.push_back(BoundValue(column));
    // Follows the column values, hence the one extra place reserved.
    values.emplace_back(std::in_place_type<long long>, number);
    return values;
}

bool CustomerRecord::SameStored(const CustomerRecord& other) const {
    for (int i = 0; i < kFieldCount; ++i) {
        // Comparing the optionals keeps a null different from an empty string.
        if (Stored(i) != other.Stored(i)) return false;
    }
    return true;
}

}  // namespace db

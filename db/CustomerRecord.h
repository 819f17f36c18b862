#pragma once
// One customer record of `info`: its fields as the code page 936 bytes the
// database holds, a null kept apart from the empty text, by the column order
// of the schema. The add and save statements take their bound values from a
// record through the schema's column lists, so no second order exists.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Params.h"
#include "db/Schema.h"

namespace db {

class Dataset;

class CustomerRecord {
public:
    static constexpr int kFieldCount = schema::kInfoColumnCount;
    // A field's stored bytes; nothing for a null.
    using Bytes = std::optional<std::string>;

    CustomerRecord() = default;  // every field null

    // The dataset's row (0-based), every field found by its column name, so a
    // table whose columns were reordered still reads right. Throws
    // MissingColumnError naming the first column the result lacks.
    static CustomerRecord FromRow(const Dataset& dataset, int row);
    // The dataset's current row (or the row a view is drawing).
    static CustomerRecord FromCurrentRow(const Dataset& dataset);
    // Throws MissingColumnError unless every column is among `columns`
    // (compared as the database compares names: A-Z without case).
    static void RequireColumns(const std::vector<std::string>& columns);

    const Bytes& Stored(int field) const { return fields_.at(static_cast<std::size_t>(field)).stored; }
    bool IsNull(int field) const { return !Stored(field).has_value(); }
    // The field as the dataset shows it (a number column shows the number it
    // reads, a date column the date); for a record made with Set, its bytes.
    const std::string& Text(int field) const { return fields_.at(static_cast<std::size_t>(field)).text; }
    void Set(int field, Bytes bytes);
    // Sets the stored bytes and, separately, the text shown for them.
    void Set(int field, Bytes bytes, std::string text);
    // The stored bytes alone, reusing the field's storage, the shown text
    // left empty: for a record filled again for every row of a long run and
    // only ever written (the rows of an import), never shown.
    void Assign(int field, std::string_view bytes);
    // The same field's storage to write the bytes into in place (not null
    // from now on, the shown text left empty).
    std::string& AssignInPlace(int field);

    // The add's values: the insert columns, both dates `today`.
    Params InsertValues(std::string_view today) const;
    // The save's values: the update columns, then `number` as an integer.
    Params UpdateValues(long long number) const;

    // The same stored bytes and nulls in every field (texts are not compared).
    bool SameStored(const CustomerRecord& other) const;

private:
    struct FieldValue {
        Bytes stored;
        std::string text;
    };
    Param BoundValue(int field) const;

    std::array<FieldValue, kFieldCount> fields_{};
};

}  // namespace db

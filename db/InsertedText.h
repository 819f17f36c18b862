#pragma once
// How a table keeps the values an insert binds: what a read of the new rows
// gives back, known without reading them.
#include <string>

namespace db {

// How a column keeps the text an insert binds to it, as a read gives it back.
enum class InsertedText {
    NewKey,       // not bound: the engine numbers each new row one above the table's highest key
    AsBound,      // the bytes as bound
    WholeNumber,  // an empty text, or a whole number in its shortest form, as bound; other text may change
};

struct InsertedColumn {
    std::string name;
    InsertedText kept;
};

}  // namespace db

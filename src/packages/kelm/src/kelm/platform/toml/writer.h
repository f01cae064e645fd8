#pragma once
// Writes TOML text from owned values, keys in the order the table holds them. Within each
// table the plain values come first (TOML puts a table's own keys before its sub-tables), then
// sub-tables and arrays of tables under their headers, each group in the table's order.

#include <string>
#include <string_view>

#include "kelm/platform/toml/value.h"

namespace kelm::platform::toml {

std::string write_document(const Table& root);

// Keeps the root's keys strictly in the table's order, which TOML allows only by writing every
// key up to the last plain value inline; the tables and arrays of tables after it go under
// headers.
std::string write_document_in_order(const Table& root);

// One value as it stands after "key = " (tables inline).
std::string write_inline(const Value& value);

// A basic string with every character TOML cannot hold raw escaped.
std::string quote_string(std::string_view text);

// A bare key when it can be one, else a quoted key.
std::string write_key(std::string_view key);

}  // namespace kelm::platform::toml

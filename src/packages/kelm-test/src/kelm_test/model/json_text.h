#pragma once
// The pretty layout every JSON document of the test command uses: two-space indentation, one
// member or element a line, "{}" and "[]" for empty values, and strings with only quotes,
// backslashes and control characters escaped. No final line feed: files end with the closing
// brace, printers add the line feed.

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kelm_test::model {

// Members in the order they were inserted: documents written from their records.
std::string pretty_json(const nlohmann::ordered_json& value);
// Members in byte order of their keys: documents built as a value.
std::string pretty_json(const nlohmann::json& value);

}  // namespace kelm_test::model

#pragma once
// Reading of the embedded JSON documents. nlohmann's DOM parser silently keeps the last of two
// equal keys; the documents' record fields must not be given twice, so the DOM is built here by
// a SAX pass that asks, for every repeated key, whether it names a record field.
//
// Include only from the .cpp files that read a document (this pulls in nlohmann/json.hpp).

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kelm::game::eu4::base::data {

// Location of a value: object member names, and "#" for an element of an array.
using JsonPath = std::span<const std::string>;

// Answers whether `key`, met a second time in the object at `path`, is a field whose
// repetition makes the document invalid. A repeated key for which it answers false keeps
// its later value.
using RepeatedKeyIsError = std::function<bool(JsonPath path, std::string_view key)>;

// Parses `text` as one JSON value followed by nothing but whitespace. The error is a
// readable text naming the place of the fault.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text,
                                                             const RepeatedKeyIsError& repeated_key_is_error);

// "/a/#/b": the path as text for error messages ("" for the document root).
std::string json_path_text(JsonPath path);

}  // namespace kelm::game::eu4::base::data

#pragma once
// A strict JSON tree for the merge's sidecar readers: objects keep every member in document order,
// duplicates included, so that a reader can refuse duplicate keys; nesting is capped.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::merge::output::json_tree {

// A JSON value whose objects keep every member in document order, duplicates included, so that
// readers can refuse duplicate keys.
struct Node {
  enum class Kind { Null, Bool, Signed, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  std::uint64_t unsigned_value = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<std::string> keys;  // object member keys, parallel to `items`
};

// The whole text as one JSON value followed only by white space; the JSON reader's message on
// failure.
std::expected<Node, std::string> parse_json(std::string_view text);

bool has_duplicate_keys(const Node& object);

// The fields of a record, from an object (any order, unknown members ignored, each field exactly
// once) or from an array of exactly as many elements in order. Errors name the field at fault.
std::expected<std::vector<const Node*>, std::string> record_fields(const Node& node,
                                                                  std::initializer_list<std::string_view> names);

}  // namespace kelm::merge::output::json_tree

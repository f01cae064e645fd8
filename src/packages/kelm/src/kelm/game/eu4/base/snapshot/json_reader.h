#pragma once
// A small JSON reader for the base data files that come from outside (metadata.json, the release
// manifest): it keeps the line and column of every value and key, so that a refused file is
// reported with the place of the fault, which nlohmann's readers cannot give.
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelm::game::eu4::base::snapshot {

struct JsonPosition {
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in bytes
};

struct JsonNode {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  struct Member;

  Kind kind = Kind::Null;
  JsonPosition position;  // where the value starts
  JsonPosition end;       // just past a closing bracket or brace
  bool boolean = false;
  std::string text;  // a string's value, a number's spelling
  std::vector<JsonNode> elements;
  std::vector<Member> members;  // in document order, repeated keys kept
};

struct JsonNode::Member {
  std::string key;
  JsonPosition key_position;
  JsonNode value;
};

// "{message} at line {} column {}".
std::string json_error_at(std::string_view message, JsonPosition position);

// Exactly one JSON value surrounded by nothing but whitespace. Nesting deeper than 128 levels is
// refused rather than recursed into.
std::expected<JsonNode, std::string> parse_json_document(std::string_view text);

// Reads the named members of one object the way a record is read: unknown keys are skipped,
// a known key given twice is refused, a missing required key is reported at the object's end.
class JsonRecordReader {
 public:
  // Fails with "invalid type: {kind}, expected {what}" when `node` is not an object.
  static std::expected<JsonRecordReader, std::string> open(const JsonNode& node, std::vector<std::string_view> fields,
                                                           std::string_view what);

  // The member's value, or null when absent.
  const JsonNode* find(std::string_view field) const;
  // "missing field `{}`" at the object's end for the first of `required` that is absent.
  std::expected<void, std::string> require(std::initializer_list<std::string_view> required) const;

  // A string member; absent gives `fallback`.
  std::expected<std::string, std::string> string_or(std::string_view field, std::string fallback) const;
  // A string member that may be absent or null.
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view field) const;

 private:
  explicit JsonRecordReader(const JsonNode& node) : node_(&node) {}
  const JsonNode* node_;
  std::vector<std::pair<std::string_view, const JsonNode*>> found_;
};

// The text of a string value, or "invalid type: {kind}, expected a string" at the value.
std::expected<std::string, std::string> json_string(const JsonNode& node);

}  // namespace kelm::game::eu4::base::snapshot

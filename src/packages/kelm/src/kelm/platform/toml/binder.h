#pragma once
// The strict TOML record binder shared by every TOML file of the program. A document is parsed
// whole first; records are then read from its tables by declarations (`RecordSpec`): exact key
// names with optional aliases, keys taken in ascending byte order, unknown keys refused or
// ignored per record, required fields reported after all present keys, the array form of a
// record, and the first error ends the read carrying the key chain and position.
//
// The parser behind it stays in binder.cpp: this header hands out `Node` views only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/platform/toml/toml_error.h"
#include "kelm/platform/toml/value.h"

namespace kelm::platform::toml {

template <typename T>
using Read = std::expected<T, TomlError>;

enum class NodeKind { string, integer, floating, boolean, date_time, array, table };

class Node;

struct Entry;

// A view of one value of a parsed document; valid while its `Document` lives.
class Node {
 public:
  NodeKind kind() const;
  SourceRange range() const;

  std::string_view as_string() const;
  std::int64_t as_integer() const;
  double as_floating() const;
  bool as_boolean() const;
  DateTime as_date_time() const;

  // Elements of an array, or entries of a table.
  std::size_t size() const;
  Node element(std::size_t index) const;
  // A table's entries in ascending byte order of their keys.
  std::vector<Entry> entries() const;

  explicit Node(const void* impl) : impl_(impl) {}

 private:
  const void* impl_;
};

struct Entry {
  std::string_view key;
  SourceRange key_range;
  Node value;
};

class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Node root() const;
  const std::shared_ptr<const std::string>& source() const { return source_; }

 private:
  friend Read<Document> parse_document(std::string_view text);
  struct Impl;
  Document(std::unique_ptr<Impl> impl, std::shared_ptr<const std::string> source);
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<const std::string> source_;
};

// Parses the whole text; a syntax error (a key defined twice included) is the parser's error.
Read<Document> parse_document(std::string_view text);

// Parses `text` and reads its root with `read_root`; every error carries the text.
template <typename T, typename F>
Read<T> read_document(std::string_view text, F&& read_root) {
  auto document = parse_document(text);
  if (!document) return std::unexpected(std::move(document).error());
  Read<T> out = read_root(document->root());
  if (!out) out.error().with_source(document->source());
  return out;
}

// ---- records ----------------------------------------------------------------------------

struct FieldSpec {
  std::string_view name;
  std::string_view alias = {};
  bool required = false;
};

enum class UnknownKeys { refuse, ignore };

struct RecordSpec {
  std::string_view name;  // the type name shown as "struct {name}"
  std::span<const FieldSpec> fields;
  UnknownKeys unknown_keys = UnknownKeys::refuse;
};

// Called once per given field with the field's index in `RecordSpec::fields`. Fields never
// called keep whatever default the caller's record holds.
using ReadField = std::function<Read<void>(std::size_t field, Node value)>;

// Reads one record from a table, from an array of its values in declaration order (the
// elements before `first_element` are not the record's), or reports why the node is neither.
Read<void> read_record(Node node, const RecordSpec& spec, const ReadField& read_field,
                       std::size_t first_element = 0);

// ---- values -----------------------------------------------------------------------------

Read<std::string> read_string(Node node);
Read<bool> read_bool(Node node);
Read<std::uint32_t> read_u32(Node node);
Read<std::int32_t> read_i32(Node node);
Read<std::uint64_t> read_u64(Node node);
Read<std::int64_t> read_i64(Node node);
// Any value, with its kind, as written.
Value read_any(Node node);
Table read_any_table(Node node);

// An enumeration written as one of `words` or as a table whose single key is the word (holding
// an empty table or array). Gives the index of the word.
Read<std::size_t> read_enum(Node node, std::span<const std::string_view> words);

// A list: each element read by `read_element(Node) -> Read<T>`.
template <typename T, typename F>
Read<std::vector<T>> read_list(Node node, F&& read_element);

// A map of free names: each value read by `read_value(Node) -> Read<T>`, held by name.
template <typename T, typename F>
Read<std::map<std::string, T>> read_map(Node node, F&& read_value);

// ---- messages ---------------------------------------------------------------------------

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);
// What a value is, as type errors spell it: "integer `5`", "string \"x\"", "sequence", "map".
std::string describe_found(Node node);
// "invalid type: {found}, expected {expected}" at the node.
TomlError invalid_type(Node node, std::string_view expected);
// An error at the node with the node's position.
TomlError error_at(Node node, std::string message);

// ---- template definitions ---------------------------------------------------------------

template <typename T, typename F>
Read<std::vector<T>> read_list(Node node, F&& read_element) {
  if (node.kind() != NodeKind::array) return std::unexpected(invalid_type(node, "a sequence"));
  std::vector<T> out;
  out.reserve(node.size());
  for (std::size_t i = 0; i < node.size(); ++i) {
    const Node element = node.element(i);
    Read<T> value = read_element(element);
    if (!value) {
      value.error().at(element.range()).within("[" + std::to_string(i) + "]");
      return std::unexpected(std::move(value).error());
    }
    out.push_back(std::move(*value));
  }
  return out;
}

template <typename T, typename F>
Read<std::map<std::string, T>> read_map(Node node, F&& read_value) {
  if (node.kind() != NodeKind::table) return std::unexpected(invalid_type(node, "a map"));
  std::map<std::string, T> out;
  for (const Entry& entry : node.entries()) {
    Read<T> value = read_value(entry.value);
    if (!value) {
      value.error().at(entry.value.range()).within(std::string(entry.key));
      return std::unexpected(std::move(value).error());
    }
    out.emplace(std::string(entry.key), std::move(*value));
  }
  return out;
}

}  // namespace kelm::platform::toml

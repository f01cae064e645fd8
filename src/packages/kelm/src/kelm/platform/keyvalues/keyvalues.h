#pragma once
// Reader of Valve's KeyValues text format (Steam's libraryfolders.vdf, appmanifest_*.acf,
// appworkshop_*.acf): quoted or bare tokens, nested `{ }` blocks, `//` comments, `[$COND]`
// conditional tags (read and ignored), and `#base` / `#include` directives, which are
// reported, not followed. Repeated keys are kept, in document order.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelm::platform::keyvalues {

struct KvEntry;
struct KvValue;

struct KvObject {
  std::vector<KvEntry> entries;  // document order, repeated keys included

  // Every value given for `key` (exact, case-sensitive), in document order.
  std::vector<const KvValue*> values(std::string_view key) const;
  // The distinct keys in ascending byte order.
  std::vector<std::string_view> distinct_keys() const;
};

struct KvValue {
  std::variant<std::string, KvObject> data;
  std::size_t line = 0;

  bool is_string() const { return std::holds_alternative<std::string>(data); }
  bool is_object() const { return std::holds_alternative<KvObject>(data); }
  const std::string& as_string() const { return std::get<std::string>(data); }
  const KvObject& as_object() const { return std::get<KvObject>(data); }
};

struct KvEntry {
  std::string key;
  KvValue value;
  std::size_t line = 0;
};

struct KvDirective {
  enum class Kind { Base, Include };
  Kind kind = Kind::Base;
  std::string path;
  std::size_t line = 0;
};

struct KvDocument {
  std::string root_key;
  KvValue root;
  std::vector<KvDirective> directives;  // in document order
};

struct KvError {
  std::string file;  // as given by the caller, for the message
  std::size_t line = 0;
  std::size_t column = 0;  // in bytes, from 1
  std::string message;     // e.g. "unterminated quoted string"
  // "{file}:{line}:{column}: {message}".
  std::string display() const;
};

// Blocks nested deeper than this are refused rather than risk the stack.
inline constexpr std::size_t kMaxKvDepth = 256;

std::expected<KvDocument, KvError> parse_keyvalues(std::string_view text, std::string_view file_for_errors);

}  // namespace kelm::platform::keyvalues

/*
 * Parses JSON text into a tree of nodes that remember their line and column, and reads records
 * with known fields out of that tree. `Parser` makes one pass by recursive descent, and its first
 * error ends the parse. `JsonRecordReader` then picks the wanted fields of one object and reports
 * wrong types, repeated or missing fields at the stored positions. The reader keeps pointers into
 * the tree, so the tree must outlive it and stay unmodified.
 */
#include "kelm/game/eu4/base/snapshot/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

// Bounds the recursion, so deeply nested input gives an error instead of using up the stack. The
// outermost value has depth 0, so 128 nested arrays are accepted and the 129th is refused.
constexpr std::size_t kMaxDepth = 128;

// The words used for a found value in "invalid type" messages. Only a boolean shows its value.
std::string_view kind_text(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null: return "null";
    case JsonNode::Kind::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case JsonNode::Kind::Number: return "number";
    case JsonNode::Kind::String: return "string";
    case JsonNode::Kind::Array: return "sequence";
    case JsonNode::Kind::Object: return "map";
  }
  return "value";
}

// Walks over a view of the text, which must stay alive during the parse. The cursor is not reset,
// so one object parses one document.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<JsonNode, std::string> document() {
    skip_whitespace();
    auto value = parse_value(0);
    if (!value) return value;
    skip_whitespace();
    // Exactly one value is allowed: `1 2` fails at the 2.
    if (pos_ != text_.size()) return fail("trailing characters");
    return value;
  }

 private:
  std::unexpected<std::string> fail(std::string_view message) const {
    return std::unexpected(json_error_at(message, position()));
  }

  JsonPosition position() const { return {line_, pos_ - line_start_ + 1}; }
  bool at_end() const { return pos_ >= text_.size(); }
  // Callers must rule out the end of the text first, since the index is not checked here.
  char peek() const { return text_[pos_]; }

  // Every step forward goes through here, which keeps the line count right for error positions.
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }

  void skip_whitespace() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }

  // Chooses by the first character alone. The callers have already skipped whitespace, and what
  // follows the value is theirs to check.
  std::expected<JsonNode, std::string> parse_value(std::size_t depth) {
    if (at_end()) return fail("EOF while parsing a value");
    switch (peek()) {
      case '{': return parse_object(depth);
      case '[': return parse_array(depth);
      case '"': {
        JsonNode node;
        node.kind = JsonNode::Kind::String;
        node.position = position();
        auto s = parse_string();
        if (!s) return std::unexpected(s.error());
        node.text = std::move(*s);
        return node;
      }
      case 't': return parse_literal("true", JsonNode::Kind::Bool, true);
      case 'f': return parse_literal("false", JsonNode::Kind::Bool, false);
      case 'n': return parse_literal("null", JsonNode::Kind::Null, false);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
        return fail("expected value");
    }
  }

  // Stops at the first character that differs, and the error points there. Longer words such as
  // `nulls` match here as `null`, and the caller then refuses the leftover s.
  std::expected<JsonNode, std::string> parse_literal(std::string_view word, JsonNode::Kind kind, bool value) {
    JsonNode node;
    node.kind = kind;
    node.boolean = value;
    node.position = position();
    for (char c : word) {
      if (at_end() || peek() != c) return fail("expected ident");
      advance();
    }
    return node;
  }

  // Checks the grammar but converts nothing: the node keeps the digits as written, so no precision
  // is lost and no range applies at this stage.
  std::expected<JsonNode, std::string> parse_number() {
    JsonNode node;
    node.kind = JsonNode::Kind::Number;
    node.position = position();
    const std::size_t start = pos_;
    auto digits = [&] {
      std::size_t n = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        advance();
        ++n;
      }
      return n;
    };
    if (peek() == '-') advance();
    // A leading zero stands alone. For `01` the number ends after the 0, and the 1 is then refused
    // by whoever expected a comma, a bracket or the end.
    if (!at_end() && peek() == '0') advance();
    else if (digits() == 0) return fail("invalid number");
    if (!at_end() && peek() == '.') {
      advance();
      if (digits() == 0) return fail("invalid number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (digits() == 0) return fail("invalid number");
    }
    node.text = std::string(text_.substr(start, pos_ - start));
    return node;
  }

  // Reads exactly four hex digits of either case, four bits each: `00e9` gives 0xE9, which is 233.
  std::expected<std::uint32_t, std::string> hex4() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail("invalid escape");
      advance();
    }
    return v;
  }

  // Expects the cursor on the opening quote and leaves it just past the closing one. It serves
  // both values and object keys.
  std::expected<std::string, std::string> parse_string() {
    advance();  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        advance();
        break;
      }
      // The cast matters where `char` is signed: bytes from 0x80 up would be negative there and be
      // taken for control characters. Raw line breaks are refused here too, so they must be
      // escaped.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        advance();
        continue;
      }
      advance();
      if (at_end()) return fail("EOF while parsing a string");
      const char e = peek();
      advance();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return std::unexpected(unit.error());
          std::uint32_t cp = *unit;
          // The second half of a surrogate pair cannot come first.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Near the end of the text `substr` returns fewer characters, which then simply fail
            // to match.
            if (text_.substr(pos_, 2) != "\\u") return fail("unexpected end of hex escape");
            advance();
            advance();
            auto low = hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          util::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return fail("invalid escape");
      }
    }
    // Raw bytes were copied without a check, so the finished string is validated once as a whole.
    // The error position is therefore just past the closing quote.
    if (!util::is_valid_utf8(out)) return fail("invalid unicode code point");
    return out;
  }

  std::expected<JsonNode, std::string> parse_array(std::size_t depth) {
    // Checked on entry, before any nested value is parsed. Only arrays and objects add depth.
    if (depth >= kMaxDepth) return fail("recursion limit exceeded");
    JsonNode node;
    node.kind = JsonNode::Kind::Array;
    node.position = position();
    advance();
    skip_whitespace();
    if (!at_end() && peek() == ']') {
      advance();
      node.end = position();
      return node;
    }
    while (true) {
      skip_whitespace();
      auto element = parse_value(depth + 1);
      if (!element) return element;
      node.elements.push_back(std::move(*element));
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        advance();
        // After a comma the loop needs another value, so `[1,]` fails with "expected value" at the
        // bracket.
        continue;
      }
      if (peek() == ']') {
        advance();
        node.end = position();
        return node;
      }
      return fail("expected `,` or `]`");
    }
  }

  // Members keep their order in the text, and repeated keys are all stored. Duplicates are judged
  // later by `JsonRecordReader::open`, which knows the fields that matter.
  std::expected<JsonNode, std::string> parse_object(std::size_t depth) {
    if (depth >= kMaxDepth) return fail("recursion limit exceeded");
    JsonNode node;
    node.kind = JsonNode::Kind::Object;
    node.position = position();
    advance();
    skip_whitespace();
    if (!at_end() && peek() == '}') {
      advance();
      // The position just past the closing brace, which `require` later uses for a missing field,
      // as there is no better place to point to.
      node.end = position();
      return node;
    }
    while (true) {
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail("key must be a string");
      JsonNode::Member member;
      member.key_position = position();
      auto key = parse_string();
      if (!key) return std::unexpected(key.error());
      member.key = std::move(*key);
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      advance();
      skip_whitespace();
      auto value = parse_value(depth + 1);
      if (!value) return value;
      member.value = std::move(*value);
      node.members.push_back(std::move(member));
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        advance();
        // After a comma a key must follow, so `{"a":1,}` fails with "key must be a string".
        continue;
      }
      if (peek() == '}') {
        advance();
        node.end = position();
        return node;
      }
      return fail("expected `,` or `}`");
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

std::string json_error_at(std::string_view message, JsonPosition position) {
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

std::expected<JsonNode, std::string> parse_json_document(std::string_view text) { return Parser(text).document(); }

std::expected<std::string, std::string> json_string(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::String)
    return std::unexpected(
        json_error_at(fmt::format("invalid type: {}, expected a string", kind_text(node)), node.position));
  return node.text;
}

// `what` completes the message "expected ..." when the node is not an object. Fields outside the
// list are ignored, even when repeated, so unknown additions do not break a reader.
std::expected<JsonRecordReader, std::string> JsonRecordReader::open(const JsonNode& node,
                                                                    std::vector<std::string_view> fields,
                                                                    std::string_view what) {
  if (node.kind != JsonNode::Kind::Object)
    return std::unexpected(
        json_error_at(fmt::format("invalid type: {}, expected {}", kind_text(node), what), node.position));
  JsonRecordReader reader(node);
  for (const JsonNode::Member& member : node.members) {
    if (std::find(fields.begin(), fields.end(), member.key) == fields.end()) continue;
    const bool repeated = std::any_of(reader.found_.begin(), reader.found_.end(),
                                      [&](const auto& seen) { return seen.first == member.key; });
    // A listed field given twice is refused at its second key, so neither value silently wins.
    if (repeated)
      return std::unexpected(json_error_at(fmt::format("duplicate field `{}`", member.key), member.key_position));
    reader.found_.emplace_back(member.key, &member.value);
  }
  return reader;
}

// Gives null for a field that was absent, and also for one that was not in the list passed to
// `open`.
const JsonNode* JsonRecordReader::find(std::string_view field) const {
  for (const auto& [key, value] : found_)
    if (key == field) return value;
  return nullptr;
}

// Reports the first missing field in the order of the list. A field set to `null` counts as
// present.
std::expected<void, std::string> JsonRecordReader::require(std::initializer_list<std::string_view> required) const {
  for (std::string_view field : required)
    if (!find(field)) return std::unexpected(json_error_at(fmt::format("missing field `{}`", field), node_->end));
  return {};
}

// The fallback stands in only for an absent field. An explicit `null` is a type error here, unlike
// in `optional_string`.
std::expected<std::string, std::string> JsonRecordReader::string_or(std::string_view field,
                                                                    std::string fallback) const {
  const JsonNode* value = find(field);
  if (!value) return fallback;
  return json_string(*value);
}

// Absent and `null` both give an empty optional, while any other value that is not a string is an
// error.
std::expected<std::optional<std::string>, std::string> JsonRecordReader::optional_string(
    std::string_view field) const {
  const JsonNode* value = find(field);
  if (!value || value->kind == JsonNode::Kind::Null) return std::nullopt;
  auto text = json_string(*value);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace kelm::game::eu4::base::snapshot

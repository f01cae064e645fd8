#pragma once
// A scalar of script text. Numbers keep the text they were written with; quoted strings keep
// their backslash escapes exactly as written (they are never unescaped).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace kelm::game::eu4::script::parser {

// The number rule of script words: a lone "-", digits with any number of dots (dates such as
// 1444.11.11), or a decimal mantissa with an exponent. An optional leading "-".
bool is_script_number(std::string_view text);

class ScalarValue {
 public:
  // Variant numbers 0 to 3, as stored in the parse cache.
  enum class Kind : std::uint8_t { Identifier = 0, String = 1, Number = 2, Bool = 3 };

  ScalarValue() = default;

  static ScalarValue identifier(std::string_view text) { return ScalarValue(Kind::Identifier, std::string(text)); }
  // `text` is what stood between the quotes, escapes included.
  static ScalarValue string(std::string_view text) { return ScalarValue(Kind::String, std::string(text)); }
  static ScalarValue number(std::string_view text) { return ScalarValue(Kind::Number, std::string(text)); }
  static ScalarValue boolean(bool flag) {
    ScalarValue v(Kind::Bool, std::string());
    v.flag_ = flag;
    return v;
  }

  // Classifies a word as the tokeniser would if it stood unquoted in a file.
  static ScalarValue from_unquoted(std::string_view text);

  Kind kind() const { return kind_; }
  bool is_identifier() const { return kind_ == Kind::Identifier; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_bool() const { return kind_ == Kind::Bool; }

  // The held text of an identifier, string or number; empty for a boolean.
  std::string_view text() const { return text_; }
  // The flag of a boolean; false for every other kind.
  bool flag() const { return flag_; }

  // The scalar as text: identifiers, strings (without quotes) and numbers give their text,
  // booleans "yes" or "no".
  std::string as_text() const;
  // The same without copying; the view lives as long as this scalar.
  std::string_view text_view() const;

  // Bytes held outside the object itself, for the benchmarks' account of memory.
  std::size_t heap_bytes() const { return text_.capacity() > 15 ? text_.capacity() + 1 : 0; }

  friend bool operator==(const ScalarValue&, const ScalarValue&) = default;

 private:
  ScalarValue(Kind kind, std::string text) : text_(std::move(text)), kind_(kind) {}

  std::string text_;
  Kind kind_ = Kind::Identifier;
  bool flag_ = false;
};

std::string_view scalar_kind_name(ScalarValue::Kind kind);
std::ostream& operator<<(std::ostream& os, const ScalarValue& value);

}  // namespace kelm::game::eu4::script::parser

#pragma once
// A scalar of script text. Numbers keep the text they were written with; quoted strings keep
// their backslash escapes exactly as written (they are never unescaped).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/compact_text.h"

namespace kelm::game::eu4::script::parser {

// The number rule of script words: a lone "-", digits with any number of dots (dates such as
// 1444.11.11), or a decimal mantissa with an exponent. An optional leading "-".
bool is_script_number(std::string_view text);

class ScalarValue {
 public:
  // Variant numbers 0 to 3, as stored in the parse cache.
  enum class Kind : std::uint8_t { Identifier = 0, String = 1, Number = 2, Bool = 3 };

  ScalarValue() = default;

  static ScalarValue identifier(std::string_view text) { return ScalarValue(Kind::Identifier, text); }
  // `text` is what stood between the quotes, escapes included.
  static ScalarValue string(std::string_view text) { return ScalarValue(Kind::String, text); }
  static ScalarValue number(std::string_view text) { return ScalarValue(Kind::Number, text); }
  static ScalarValue boolean(bool flag) { return ScalarValue(Kind::Bool, {}, flag); }

  // Classifies a word as the tokeniser would if it stood unquoted in a file.
  static ScalarValue from_unquoted(std::string_view text);

  Kind kind() const { return static_cast<Kind>(text_.tag() & kKindMask); }
  bool is_identifier() const { return kind() == Kind::Identifier; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_bool() const { return kind() == Kind::Bool; }

  // The held text of an identifier, string or number; empty for a boolean.
  std::string_view text() const { return text_.view(); }
  // The flag of a boolean; false for every other kind.
  bool flag() const { return (text_.tag() & kFlagBit) != 0; }

  // The scalar as text: identifiers, strings (without quotes) and numbers give their text,
  // booleans "yes" or "no".
  std::string as_text() const;
  // The same without copying; the view lives as long as this scalar.
  std::string_view text_view() const;

  // Bytes held outside the object itself, for the benchmarks' account of memory.
  std::size_t heap_bytes() const { return text_.heap_bytes(); }

  friend bool operator==(const ScalarValue& a, const ScalarValue& b) {
    return a.text_.tag() == b.text_.tag() && a.text_ == b.text_;
  }

 private:
  friend class AstValue;

  // The kind in the text's two low tag bits, a boolean's flag in the third.
  static constexpr unsigned kKindMask = 0x3;
  static constexpr unsigned kFlagBit = 0x4;

  ScalarValue(Kind kind, std::string_view text, bool flag = false)
      : text_(text, static_cast<unsigned>(kind) | (flag ? kFlagBit : 0u)) {}

  CompactText text_;
};

static_assert(sizeof(ScalarValue) == 12);

std::string_view scalar_kind_name(ScalarValue::Kind kind);
std::ostream& operator<<(std::ostream& os, const ScalarValue& value);

}  // namespace kelm::game::eu4::script::parser

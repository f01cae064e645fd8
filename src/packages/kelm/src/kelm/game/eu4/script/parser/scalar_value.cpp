/*
 * Decides whether an unquoted word is a number, a boolean or an identifier, and turns scalars back
 * into text. The number rule works on the spelling alone and computes no value, so a date or a
 * very long number passes through unchanged.
 */
#include "kelm/game/eu4/script/parser/scalar_value.h"

#include <ostream>

#include "kelm/util/ascii.h"

namespace kelm::game::eu4::script::parser {

bool is_script_number(std::string_view s) {
  if (s == "-") return true;
  std::string_view b = s;
  if (b.size() > 1 && b.front() == '-') b.remove_prefix(1);
  // An `e` or `E` commits the word to the exponent form: "1.5e-3" passes, while "1.e5" fails for
  // its empty fraction and "1.2.3e4" for its second dot.
  const std::size_t e = b.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view m = b.substr(0, e);
    std::string_view x = b.substr(e + 1);
    if (m.empty()) return false;
    const std::size_t dot = m.find('.');
    if (dot != std::string_view::npos) {
      std::string_view whole = m.substr(0, dot);
      std::string_view frac = m.substr(dot + 1);
      if (frac.empty() || !util::is_ascii_digits(whole) || !util::is_ascii_digits(frac)) return false;
    } else if (!util::is_ascii_digits(m)) {
      return false;
    }
    if (!x.empty() && (x.front() == '+' || x.front() == '-')) x.remove_prefix(1);
    return !x.empty() && util::is_ascii_digits(x);
  }
  bool digit = false;
  for (char c : b) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c != '.')
      return false;
  }
  // Dots alone, as in "..", are not a number.
  return digit;
}

ScalarValue ScalarValue::from_unquoted(std::string_view text) {
  // The first byte is tested as well because the number rule by itself accepts ".5", which here
  // becomes an identifier.
  if (!text.empty() && (text.front() == '-' || (text.front() >= '0' && text.front() <= '9')) &&
      is_script_number(text))
    return number(text);
  if (text == "no") return boolean(false);
  if (text == "yes") return boolean(true);
  return identifier(text);
}

std::string ScalarValue::as_text() const { return std::string(text_view()); }

std::string_view ScalarValue::text_view() const {
  // A boolean holds no text, so its word comes from a literal.
  if (is_bool()) return flag() ? std::string_view("yes") : std::string_view("no");
  return text_.view();
}

std::string_view scalar_kind_name(ScalarValue::Kind kind) {
  switch (kind) {
    case ScalarValue::Kind::Identifier: return "Identifier";
    case ScalarValue::Kind::String: return "String";
    case ScalarValue::Kind::Number: return "Number";
    case ScalarValue::Kind::Bool: return "Bool";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, const ScalarValue& value) {
  os << scalar_kind_name(value.kind()) << '(';
  if (value.is_bool())
    os << (value.flag() ? "true" : "false");
  else
    os << '"' << value.text() << '"';
  return os << ')';
}

}  // namespace kelm::game::eu4::script::parser

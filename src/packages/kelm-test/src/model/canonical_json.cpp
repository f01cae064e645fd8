/*
 * Builds compact JSON text through chained calls, placing the commas itself. The caller opens with
 * put, ends with close and calls key before each value of an object; nesting is not checked.
 */
#include "model/canonical_json.h"

#include <fmt/format.h>

namespace kelm_test::model {
namespace {

// Only quote, backslash and bytes below 0x20 are escaped; DEL and every non-ASCII byte pass
// unchanged.
void append_escaped(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  out += '"';
}

}  // namespace

// The last character tells whether a value came before. Text ending in a brace cannot mislead it,
// because a string ends with its quote. After key the flag holds the comma back, giving
// {"a":1,"b":2}.
void CanonicalJson::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_ += ',';
}

CanonicalJson& CanonicalJson::put(char c) {
  separate();
  out_ += c;
  return *this;
}

// No separator here, or a comma would stand before the closing bracket.
CanonicalJson& CanonicalJson::close(char c) {
  out_ += c;
  return *this;
}

CanonicalJson& CanonicalJson::key(std::string_view name) {
  separate();
  append_escaped(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

CanonicalJson& CanonicalJson::string(std::string_view text) {
  separate();
  append_escaped(out_, text);
  return *this;
}

CanonicalJson& CanonicalJson::number(std::uint64_t value) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}

}  // namespace kelm_test::model

/*
 * Appends JSON text piece by piece, placing commas by the last character written and a flag set
 * after a key, not by a nesting stack, so callers must balance the brackets themselves.
 */
#include "kelm_test/model/canonical_json.h"

#include <fmt/format.h>

#include "kelm/util/json_string.h"

namespace kelm_test::model {

void CanonicalJson::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // The last byte is enough, as strings end in a quote: after `[` no comma is added, after `1` or
  // the string `"["` one is.
  if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_ += ',';
}

CanonicalJson& CanonicalJson::put(char c) {
  separate();
  out_ += c;
  return *this;
}

CanonicalJson& CanonicalJson::close(char c) {
  out_ += c;
  return *this;
}

CanonicalJson& CanonicalJson::key(std::string_view name) {
  separate();
  kelm::util::append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

CanonicalJson& CanonicalJson::string(std::string_view text) {
  separate();
  kelm::util::append_json_string(out_, text);
  return *this;
}

CanonicalJson& CanonicalJson::number(std::uint64_t value) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}

}  // namespace kelm_test::model

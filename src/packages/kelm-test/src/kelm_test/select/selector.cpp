/*
 * Decides whether a collected case is kept by a run. The filters are joined by and, and one that
 * is not set lets every case through. Patterns compare node ids at name boundaries, while keywords
 * are looked for anywhere in the lower-cased id.
 */
#include "kelm_test/select/selector.h"

#include <utf8proc.h>

#include <algorithm>

#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm_test::select {
namespace {

// The boundary check keeps "events/a.txt::a.1" from matching "events/a.txt::a.10", where the rest
// is "0", while "events/a.txt::a.1::#0" matches. A bare directory does not match either, since "/"
// is no boundary.
bool matches_form(std::string_view form, std::string_view pattern) {
  if (!form.starts_with(pattern)) return false;
  const std::string_view rest = form.substr(pattern.size());
  return rest.empty() || rest.starts_with("::") || rest.starts_with('[');
}

}  // namespace

std::expected<NodeIdPattern, std::string> NodeIdPattern::parse(std::string_view text) {
  // Trimming comes before the check, so a pattern of white space alone is refused as empty.
  std::string pattern(kelm::util::trim_unicode_white_space(text));
  if (pattern.empty()) return std::unexpected("empty node ID pattern");
  std::ranges::replace(pattern, '\\', '/');
  return NodeIdPattern(std::move(pattern));
}

bool NodeIdPattern::matches(const model::NodeId& node) const {
  return matches_form(node.display(), text_) || matches_form(node.local(), text_);
}

std::string lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (length <= 0 || cp < 0) {
      out += text[at++];  // an ill-formed byte stays as it is
      continue;
    }
    // The lower-case form may take more bytes than the original, so the reserved size is only a
    // first guess.
    kelm::util::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(cp)));
    at += static_cast<std::size_t>(length);
  }
  return out;
}

bool Selector::matches(const model::TestCase& test_case) const {
  const std::string full = test_case.node.display();
  if (!patterns.empty() &&
      std::ranges::none_of(patterns, [&](const NodeIdPattern& p) { return p.matches(test_case.node); }))
    return false;
  if (keyword) {
    const std::string lowered = lowercase(full);
    // The word is lowered as well, which makes the search ignore case on both sides.
    if (!keyword->eval([&](std::string_view word) { return lowered.find(lowercase(word)) != std::string::npos; }))
      return false;
  }
  // A mark must equal the word as typed; part of a name is not enough.
  if (mark && !mark->eval([&](std::string_view word) { return test_case.marks.contains(std::string(word)); }))
    return false;
  // An id set that is present but empty keeps nothing.
  return !ids || ids->contains(full);
}

}  // namespace kelm_test::select

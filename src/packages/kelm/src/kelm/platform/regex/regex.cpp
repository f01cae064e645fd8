/*
 * Wraps RE2 behind Regex: compile builds the program once, and the match methods run it over the
 * caller's text without copying it.
 */
#include "kelm/platform/regex/regex.h"

#include <re2/re2.h>

namespace kelm::platform::regex {

std::expected<Regex, RegexError> Regex::compile(std::string_view pattern, RegexOptions options) {
  RE2::Options opts;
  // RE2 would otherwise log a bad pattern itself; the caller gets the text through RegexError.
  opts.set_log_errors(false);
  opts.set_case_sensitive(!options.case_insensitive);
  opts.set_dot_nl(options.dot_matches_newline);
  auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  // RE2 does not throw on a bad pattern, so this check keeps an unusable program out of a Regex.
  if (!re->ok()) return std::unexpected(RegexError{std::string(pattern), re->error()});
  Regex out;
  out.pattern_ = std::string(pattern);
  out.re_ = std::move(re);
  return out;
}

bool Regex::search(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

bool Regex::full_match(std::string_view text) const {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

std::optional<std::pair<std::size_t, std::size_t>> Regex::find(std::string_view text) const {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  // Asking for one submatch yields the whole match as a view into `input`: "b+" in "abbc" gives 1
  // and 3.
  if (!re_->Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  const auto begin = static_cast<std::size_t>(match.data() - input.data());
  return std::make_pair(begin, begin + match.size());
}

std::string quote_meta(std::string_view text) { return RE2::QuoteMeta(re2::StringPiece(text.data(), text.size())); }

}  // namespace kelm::platform::regex

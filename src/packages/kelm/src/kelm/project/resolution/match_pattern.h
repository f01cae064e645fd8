#pragma once
// The match patterns of `[[resolutions]]` entries: a file side, optionally "::" and an address
// side, each a glob (`*` crossing '/', case-sensitive, whole text) or, after "re:", a regular
// expression searched anywhere in the text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kelm/platform/glob/glob.h"
#include "kelm/platform/regex/regex.h"

namespace kelm::project {

class Matcher {
 public:
  static std::expected<Matcher, std::string> compile(std::string_view side);
  bool is_match(std::string_view text) const;
  bool is_regex() const { return std::holds_alternative<platform::regex::Regex>(impl_); }

 private:
  explicit Matcher(std::variant<platform::glob::Glob, platform::regex::Regex> impl) : impl_(std::move(impl)) {}
  std::variant<platform::glob::Glob, platform::regex::Regex> impl_;
};

struct MatchPattern {
  Matcher file;
  std::optional<Matcher> address;
};

std::expected<MatchPattern, std::string> parse_match_dsl(std::string_view text);

}  // namespace kelm::project

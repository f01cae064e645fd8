/*
 * Turns the text of a match pattern into compiled matchers. The text is trimmed, split into its
 * sides, and each side is compiled as a glob or a regular expression. A bad side therefore fails
 * while parsing, with a message, and matching later just runs the compiled form.
 */
#include "kelm/project/resolution/match_pattern.h"

#include <fmt/format.h>

#include "kelm/util/white_space.h"

namespace kelm::project {
namespace {

std::string_view trim(std::string_view text) { return util::trim_unicode_white_space(text); }

}  // namespace

std::expected<Matcher, std::string> Matcher::compile(std::string_view side) {
  // A bare `re:` also enters this branch, so it is reported as an empty regex and not compiled as
  // a glob.
  if (side.size() > 2 && side.starts_with("re:")) {
    const std::string_view expression = trim(side.substr(3));
    if (expression.empty()) return std::unexpected("regex pattern side cannot be empty after `re:` prefix");
    auto regex = platform::regex::Regex::compile(expression);
    if (!regex) return std::unexpected(fmt::format("invalid regex `{}`: {}", expression, regex.error().display()));
    return Matcher(std::move(*regex));
  }
  auto glob = platform::glob::Glob::compile(side);
  if (!glob) return std::unexpected(fmt::format("invalid glob `{}`: {}", side, glob.error().message()));
  return Matcher(std::move(*glob));
}

bool Matcher::is_match(std::string_view text) const {
  if (const auto* glob = std::get_if<platform::glob::Glob>(&impl_)) return glob->is_match(text);
  return std::get<platform::regex::Regex>(impl_).search(text);
}

std::expected<MatchPattern, std::string> parse_match_dsl(std::string_view text) {
  const std::string_view whole = trim(text);
  if (whole.empty()) return std::unexpected("match pattern cannot be empty");
  std::string_view file_side = whole;
  std::string_view address_side;
  if (const auto split = whole.find("::"); split != std::string_view::npos) {
    file_side = trim(whole.substr(0, split));
    address_side = trim(whole.substr(split + 2));
  }
  if (file_side.empty())
    return std::unexpected("match pattern file side cannot be empty (use `**` to match everything)");
  auto file = Matcher::compile(file_side);
  if (!file) return std::unexpected(std::move(file).error());
  std::optional<Matcher> address;
  if (!address_side.empty()) {
    auto compiled = Matcher::compile(address_side);
    if (!compiled) return std::unexpected(std::move(compiled).error());
    address = std::move(*compiled);
  }
  return MatchPattern{std::move(*file), std::move(address)};
}

}  // namespace kelm::project

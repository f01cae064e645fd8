/*
 * Holds what the visibility rules share: building a finding from a site, sorting findings by
 * channel, filtering repeats, and testing values and paths. RepeatFilter and DynamicScopeTest
 * carry state from call to call, so a rule keeps one instance for its whole pass.
 */
#include "kelm/game/eu4/analysis/rule_findings.h"

#include <fmt/format.h>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/white_space.h"

namespace kelm::game::eu4::analysis {

void RuleFindings::add(Finding finding) {
  (finding.channel == FindingChannel::Strict ? strict : advisory).push_back(std::move(finding));
}

// The findings are moved out, so `other` keeps its element count but not its contents.
void RuleFindings::append(RuleFindings&& other) {
  for (auto& f : other.strict) strict.push_back(std::move(f));
  for (auto& f : other.advisory) advisory.push_back(std::move(f));
}

// The site's views are copied into strings, so the finding may outlive the texts the site points
// to.
Finding make_rule_finding(std::string_view rule_id, std::string message, const FindingSite& site,
                          std::optional<std::string> evidence, FindingChannel channel, Severity severity,
                          float confidence) {
  Finding f;
  f.rule_id = std::string(rule_id);
  f.severity = severity;
  f.channel = channel;
  f.message = std::move(message);
  f.mod_id = std::string(site.mod_id);
  f.path = std::string(site.path);
  f.evidence = std::move(evidence);
  f.line = site.line;
  f.column = site.column;
  f.confidence = confidence;
  return f;
}

// Asking also records the key: ("ab", "c") becomes "2:ab1:c", and a second call with the same
// parts returns false.
bool RepeatFilter::first(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (const auto part : parts) {
    // The length prefix keeps ("a:b", "c") and ("a", "b:c") apart.
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  return seen_.insert(std::move(key)).second;
}

namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

}  // namespace

std::optional<std::string> plain_token_value(std::string_view text) {
  const std::string_view token = util::trim_unicode_white_space(text);
  if (token.empty()) return std::nullopt;
  // Every white-space character, `$`, `[`, `]` and `@` falls outside the token characters.
  for (const char c : token) {
    if (!is_token_char(c)) return std::nullopt;
  }
  // Both prefixes consist of token characters and pass the loop above, hence this separate search.
  // It matches anywhere in the token, not only at its start.
  if (token.find("event_target:") != std::string_view::npos || token.find("trigger_value:") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(token);
}

std::vector<std::string> definition_locations(std::span<const model::semantic::SymbolDefinition* const> definitions) {
  std::vector<std::string> out;
  out.reserve(definitions.size());
  for (const auto* d : definitions) out.push_back(fmt::format("{}:{}:{}:{}", d->mod_id, d->path, d->line, d->column));
  return out;
}

bool DynamicScopeTest::operator()(std::string_view path) {
  // has_last_ tells an empty path already asked about from no question yet.
  if (has_last_ && path == last_path_) return last_answer_;
  bool dynamic = false;
  // A path that does not parse counts as not dynamic, like one without a family.
  if (const auto parsed = model::game_path::GamePath::parse(path)) {
    if (const auto* family = content::families::eu4().family_for_path(*parsed)) {
      dynamic = family->scope_policy.dynamic_scope;
    }
  }
  last_path_.assign(path);
  last_answer_ = dynamic;
  has_last_ = true;
  return dynamic;
}

}  // namespace kelm::game::eu4::analysis

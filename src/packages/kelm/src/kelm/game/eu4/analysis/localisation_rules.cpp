/*
 * Checks script fields against the localisation keys known to an index and turns the misses, and
 * the keys defined twice, into advisory warnings. The missing-key check runs scalar assignments
 * through a chain of filters: field name, file path, value shape and, for names, the enclosing
 * block. What survives is put to a predicate that says whether the key exists. The overload
 * without a predicate builds one from the index's own definitions and hands over to the other.
 */
#include "kelm/game/eu4/analysis/localisation_rules.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "kelm/util/ascii.h"

namespace kelm::game::eu4::analysis {
namespace {

using model::semantic::ScalarAssignment;
using model::semantic::SemanticIndex;

constexpr std::array<std::string_view, 6> kCandidateKeys = {"desc",           "name",          "title",
                                                            "tooltip",        "custom_tooltip", "localisation_key"};
constexpr std::array<std::string_view, 5> kExemptRoots = {"gfx", "map", "interface", "tweakergui_assets",
                                                          "customizable_localization"};
constexpr std::array<std::string_view, 5> kKeySuffixes = {"_desc", "_title", "_tt", "_tooltip", "_localization"};

// A name field is often a plain identifier; only texts shaped like keys are taken as keys.
bool looks_like_localisation_key(std::string_view value) {
  // A dot, an ASCII capital or a known ending is enough: "flavor.1.a" and "old_fort_desc" pass,
  // while "old_fort" is taken as a plain identifier.
  if (value.find('.') != std::string_view::npos) return true;
  if (std::ranges::any_of(value, [](char c) { return c >= 'A' && c <= 'Z'; })) return true;
  return std::ranges::any_of(kKeySuffixes, [&](std::string_view s) { return value.ends_with(s); });
}

// A scope id outside the index's scopes counts as not being in an option, so such a name is
// skipped rather than read out of bounds.
bool opened_by_option(const SemanticIndex& index, model::semantic::ScopeId scope) {
  return scope < index.scopes.size() && index.scopes[scope].key == "option";
}

}  // namespace

bool is_localisation_exempt_path(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // The dot must come after the last slash, or a dotted folder such as "a.gfx/b" would be read as
  // an extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view extension = path.substr(dot + 1);
    if (util::ascii_iequal(extension, "gfx") || util::ascii_iequal(extension, "gui")) return true;
  }
  // Without a slash, find gives npos and the whole path is compared with the roots.
  const std::string_view first = path.substr(0, path.find('/'));
  if (std::ranges::find(kExemptRoots, first) != kExemptRoots.end()) return true;
  return path.starts_with("common/custom_gui/") && path.size() > std::string_view("common/custom_gui/").size();
}

bool is_localisation_reference_key(std::string_view key) {
  return std::ranges::find(kCandidateKeys, key) != kCandidateKeys.end();
}

RuleFindings check_missing_localisation(const SemanticIndex& index) {
  // The set holds views, not copies, so the index must stay unchanged while the predicate is in
  // use.
  std::unordered_set<std::string_view> defined;
  defined.reserve(index.localisation_definitions.size());
  for (const auto& d : index.localisation_definitions) defined.insert(d.key);
  return check_missing_localisation(index, [&](std::string_view key) { return defined.contains(key); });
}

RuleFindings check_missing_localisation(const SemanticIndex& index,
                                        const std::function<bool(std::string_view)>& defined) {
  RuleFindings out;
  RepeatFilter repeats;
  for (const ScalarAssignment& a : index.scalar_assignments) {
    if (!is_localisation_reference_key(a.key)) continue;
    if (is_localisation_exempt_path(a.path)) continue;
    const auto value = plain_token_value(a.value);
    if (!value) continue;
    const bool is_name = a.key == "name";
    if (is_name && !looks_like_localisation_key(*value)) continue;
    // Booleans and plain numbers are values, not keys, so they are dropped before the lookup.
    if (*value == "yes" || *value == "no" || util::is_ascii_digits(*value)) continue;
    if (is_name && !opened_by_option(index, a.scope_id)) continue;
    if (defined(*value)) continue;
    // Position is part of the identity: the same missing key on another line gets a finding of its
    // own.
    if (!repeats.first({a.mod_id, a.path, std::to_string(a.line), std::to_string(a.column), *value})) continue;
    out.add(make_rule_finding("missing-localisation", fmt::format("localisation key not found: {}", *value),
                              FindingSite{a.mod_id, a.path, a.line, a.column},
                              fmt::format("reference field {} = {}", a.key, *value), FindingChannel::Advisory,
                              Severity::Warning, 0.68F));
  }
  return out;
}

RuleFindings check_duplicate_localisation(const SemanticIndex& index) {
  RuleFindings out;
  RepeatFilter repeats;
  for (const auto& d : index.localisation_duplicates) {
    // The line is included so that a third definition of a key is reported separately from the
    // second.
    if (!repeats.first({d.mod_id, d.path, d.key, std::to_string(d.line)})) continue;
    out.add(make_rule_finding("duplicate-localisation", fmt::format("duplicate localisation key: {}", d.key),
                              FindingSite{d.mod_id, d.path, d.line, 1},
                              fmt::format("first defined at line {}, duplicate at line {}", d.previous_line, d.line),
                              FindingChannel::Advisory, Severity::Warning, 0.84F));
  }
  return out;
}

}  // namespace kelm::game::eu4::analysis

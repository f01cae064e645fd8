/*
 * Reports calls of scripted effects whose arguments complete the name of a flag that no known set
 * declares. `check_flag_references` first gathers the flags set by literal name, then sorts the
 * values holding one $parameter$ into set and read templates under the effect that encloses them.
 * It then goes through the calls, fills in the templates of the effects they match, adds the names
 * set and tests the names read. Reads of a literal name are not reported here.
 */
#include "kelm/game/eu4/analysis/flag_reference_rule.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm/game/eu4/script/reference/scope_resolution.h"
#include "kelm/util/white_space.h"

namespace kelm::game::eu4::analysis {
namespace {

using model::semantic::ScalarAssignment;
using model::semantic::SemanticIndex;
using model::semantic::SymbolKind;

// Flags the engine sets itself, always in the country flag scope.
constexpr std::array<std::string_view, 7> kBuiltinCountryFlags = {
    "vanilla_achievements_enabled", "have_diploannexed",   "conquered_province",
    "has_won_war",                  "religious_league_war_on_winning_side", "force_converted",
    "gives_enlightenment_to_neighbors"};

constexpr std::array<std::string_view, 6> kFlagScopes = {"heir", "ruler", "global", "country", "consort", "province"};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_flag_text_char(char c) { return is_word_char(c) || c == '-' || c == '.' || c == ':'; }

// True for empty text, so a template may lack a prefix, a suffix or both: "$who$" is accepted.
bool all_flag_text(std::string_view text) { return std::ranges::all_of(text, is_flag_text_char); }

// `parse_template` fills only the parameter and its affixes; `check_flag_references` adds the
// rest. The text fields are views into the index's strings, so a template must not outlive the
// index.
struct FlagTemplate {
  std::string_view key;
  std::string_view parameter;
  std::string_view prefix;
  std::string_view suffix;
  std::string_view path;
  std::string_view flag_scope;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// A flag value with exactly one parameter: "prefix$name$suffix" with a flag-text prefix and suffix.
std::optional<FlagTemplate> parse_template(std::string_view value) {
  // For "seen_$who$_war", `open` is 5 and `close` stops at 9, which gives the prefix "seen_", the
  // parameter "who" and the suffix "_war". An empty name ("$$"), an unclosed one and a further "$"
  // after the pair are all refused.
  const auto open = value.find('$');
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = open + 1;
  while (close < value.size() && is_word_char(value[close])) ++close;
  if (close == open + 1 || close >= value.size() || value[close] != '$') return std::nullopt;
  if (value.find('$', close + 1) != std::string_view::npos) return std::nullopt;
  FlagTemplate t;
  t.prefix = value.substr(0, open);
  t.parameter = value.substr(open + 1, close - open - 1);
  t.suffix = value.substr(close + 1);
  if (!all_flag_text(t.prefix) || !all_flag_text(t.suffix)) return std::nullopt;
  return t;
}

std::size_t ascii_letters(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }));
}

struct TemplatePattern {
  std::string_view prefix;
  std::string_view suffix;
  std::string_view flag_scope;
  friend bool operator==(const TemplatePattern&, const TemplatePattern&) = default;
};

bool matches_pattern(const TemplatePattern& pattern, std::string_view flag_scope, std::string_view flag) {
  if (pattern.flag_scope != flag_scope) return false;
  // The parameter must stand for at least one character, and the affixes must not share any: "aba"
  // both starts with "ab" and ends with "ba", but its 3 characters do not exceed the 4 of the
  // affixes.
  if (flag.size() <= pattern.prefix.size() + pattern.suffix.size()) return false;
  if (!flag.starts_with(pattern.prefix) || !flag.ends_with(pattern.suffix)) return false;
  return all_flag_text(flag.substr(pattern.prefix.size(), flag.size() - pattern.prefix.size() - pattern.suffix.size()));
}

// The zero byte keeps scope and flag apart, so a flag of one scope never matches the same name in
// another.
std::string flag_key(std::string_view flag_scope, std::string_view flag) {
  std::string key(flag_scope);
  key += '\0';
  key += flag;
  return key;
}

using TemplateMap = std::unordered_map<std::size_t, std::vector<FlagTemplate>>;

}  // namespace

std::optional<FlagCommand> classify_flag_key(std::string_view key) {
  // Tested apart because the loop expects the scope right after the verb.
  if (key == "set_permanent_province_flag") return FlagCommand{"province", FlagUse::Set};
  for (const auto scope : kFlagScopes) {
    const auto matches = [&](std::string_view verb) {
      // The 5 is the length of "_flag": "has_ruler_flag" has 4 + 5 + 5 = 14 characters. The exact
      // length rules out extra text between the parts, and testing it first keeps `substr` within
      // the key.
      return key.size() == verb.size() + scope.size() + 5 && key.starts_with(verb) &&
             key.substr(verb.size(), scope.size()) == scope && key.ends_with("_flag");
    };
    if (matches("set_")) return FlagCommand{scope, FlagUse::Set};
    // Clearing a flag counts as a read, since it does not declare the flag.
    if (matches("has_") || matches("clr_") || matches("had_")) return FlagCommand{scope, FlagUse::Read};
  }
  return std::nullopt;
}

std::unordered_map<std::string, std::string> parameter_bindings_map(
    const std::vector<std::pair<std::string, std::string>>& bindings) {
  std::unordered_map<std::string, std::string> map;
  // When a call gives a parameter twice, the last value wins.
  for (const auto& [name, value] : bindings) map.insert_or_assign(name, value);
  return map;
}

RuleFindings check_flag_references(const SemanticIndex& index) {
  std::unordered_set<std::string> declared;
  for (const auto flag : kBuiltinCountryFlags) declared.insert(flag_key("country", flag));
  // This pass covers the whole index before any read is tested, so a literal set counts wherever
  // it stands.
  for (const auto& a : index.scalar_assignments) {
    const auto command = classify_flag_key(a.key);
    if (!command || command->use != FlagUse::Set) continue;
    if (auto name = plain_token_value(a.value)) declared.insert(flag_key(command->flag_scope, *name));
  }

  // Maps an effect's body scope to its position in `symbol_definitions`, the same number that keys
  // the template maps and that matching a call returns.
  std::unordered_map<model::semantic::ScopeId, std::size_t> effect_bodies;
  for (std::size_t i = 0; i < index.symbol_definitions.size(); ++i) {
    if (index.symbol_definitions[i].kind == SymbolKind::ScriptedEffect) {
      effect_bodies.insert_or_assign(index.symbol_definitions[i].scope_id, i);
    }
  }

  TemplateMap set_templates;
  TemplateMap read_templates;
  std::vector<TemplatePattern> patterns;
  for (const ScalarAssignment& a : index.scalar_assignments) {
    const auto command = classify_flag_key(a.key);
    if (!command) continue;
    const std::string_view value = util::trim_unicode_white_space(a.value);
    if (value.empty()) continue;
    auto parsed = parse_template(value);
    if (!parsed) continue;
    std::optional<std::size_t> effect;
    script::reference::walk_scope_chain(index.scopes, a.scope_id, [&](auto id, const auto&) {
      if (const auto it = effect_bodies.find(id); it != effect_bodies.end()) effect = it->second;
      return effect.has_value();
    });
    // Outside a scripted effect no call here can bind the parameter, so the template is dropped.
    if (!effect) continue;
    FlagTemplate t = *parsed;
    t.key = a.key;
    t.path = a.path;
    t.flag_scope = command->flag_scope;
    t.line = a.line;
    t.column = a.column;
    if (command->use == FlagUse::Set) {
      // A pattern speaks for names whose parameter value is unknown. "abc_" alone passes with 4
      // characters and 3 letters, while "ab_" fails with 3 characters. A template refused as a
      // pattern still goes into `set_templates`, where calls give its exact names.
      const TemplatePattern pattern{t.prefix, t.suffix, t.flag_scope};
      const std::size_t fixed = t.prefix.size() + t.suffix.size();
      // Short or letter-poor affixes ("a_") would match nearly any flag.
      if (fixed > 3 && ascii_letters(t.prefix) + ascii_letters(t.suffix) > 2 &&
          std::ranges::find(patterns, pattern) == patterns.end()) {
        patterns.push_back(pattern);
      }
      set_templates[*effect].push_back(t);
    } else {
      read_templates[*effect].push_back(t);
    }
  }

  RuleFindings out;
  const script::reference::DefinitionLookup lookup(index);
  RepeatFilter repeats;
  // With who bound to FRA, "seen_$who$_war" gives "seen_FRA_war". There is no result when the call
  // leaves the parameter unbound, or when its value or the finished name is not a plain token.
  const auto compose = [](const FlagTemplate& t, const std::unordered_map<std::string, std::string>& bindings)
      -> std::optional<std::string> {
    const auto bound = bindings.find(std::string(t.parameter));
    if (bound == bindings.end()) return std::nullopt;
    const auto value = plain_token_value(bound->second);
    if (!value) return std::nullopt;
    return plain_token_value(fmt::format("{}{}{}", t.prefix, *value, t.suffix));
  };
  for (const auto& call : index.symbol_references) {
    if (call.kind != SymbolKind::ScriptedEffect || call.arguments.empty()) continue;
    const auto bindings = parameter_bindings_map(call.arguments);
    // A call can match several definitions of the same name, and the templates of each are filled
    // in.
    for (const std::size_t position :
         script::reference::matching_definition_indices(lookup, call, SymbolKind::ScriptedEffect)) {
      // Sets go in before the reads of the same effect are tested, so an effect that both sets and
      // tests a flag through its parameter does not report itself.
      if (const auto it = set_templates.find(position); it != set_templates.end()) {
        for (const auto& t : it->second) {
          if (auto flag = compose(t, bindings)) declared.insert(flag_key(t.flag_scope, *flag));
        }
      }
      const auto reads = read_templates.find(position);
      if (reads == read_templates.end()) continue;
      for (const auto& t : reads->second) {
        const auto flag = compose(t, bindings);
        if (!flag || declared.contains(flag_key(t.flag_scope, *flag))) continue;
        // A set template of the same flag scope that could produce this name is enough to keep
        // quiet, even if no call is seen to produce it.
        if (std::ranges::any_of(patterns, [&](const auto& p) { return matches_pattern(p, t.flag_scope, *flag); })) {
          continue;
        }
        // The key holds the call's place, the flag scope and the flag, but not the template: a
        // has_ and a clr_ of one flag in the same effect give a single finding, worded from the
        // first.
        if (!repeats.first({call.mod_id, call.path, t.flag_scope, std::to_string(call.line),
                            std::to_string(call.column), *flag})) {
          continue;
        }
        // `at` cannot throw here, because `compose` gave a name only after finding this parameter
        // in the bindings.
        const auto& bound = bindings.at(std::string(t.parameter));
        out.add(make_rule_finding(
            "unresolved-flag-reference", fmt::format("flag may be undeclared: {}({}) references {}", t.key, t.flag_scope, *flag),
            FindingSite{call.mod_id, call.path, call.line, call.column},
            fmt::format("call {} binds {}={}; template {}:{}:{} has {} = {}${}${}; inferred value {}",
                        index.symbol_definitions[position].name, t.parameter, bound, t.path, t.line, t.column, t.key,
                        t.prefix, t.parameter, t.suffix, *flag),
            FindingChannel::Advisory, Severity::Warning, 0.78F));
      }
    }
  }
  return out;
}

}  // namespace kelm::game::eu4::analysis

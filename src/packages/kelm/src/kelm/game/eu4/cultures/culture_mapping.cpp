/*
 * Checks that a culture mapping is a set of plain one-to-one renames from an ancestor table to a
 * resulting one. Each entry runs through an ordered list of rules, and the first one broken
 * becomes its finding; the set of targets already taken is shared across entries to catch fusions.
 * Names are tested first, since a word that script could also read as a scope, tag or number
 * cannot be renamed unambiguously. The mapping is returned unchanged only if no entry fails.
 */
#include "kelm/game/eu4/cultures/culture_mapping.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/util/ascii.h"

namespace kelm::game::eu4::cultures {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Digits only, after one optional "+", of a value in 1 to 2^32 - 1.
bool is_positive_number(std::string_view text) {
  // from_chars takes no plus sign, so one is removed: "+7" passes, while "+" and "++7" fail. "0"
  // fails on its value and "4294967296" on overflow.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, is_ascii_digit)) return false;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value != 0;
}

// Case does not matter: "ROOT" is lowered before it is compared and before the rule pack is asked
// for a link of that name.
bool is_scope_piece(std::string_view piece) {
  if (piece.empty()) return false;
  const std::string lower = util::ascii_lowercase(piece);
  if (lower == "root" || lower == "prev" || lower == "from" || lower == "this") return true;
  return cwt::cwt_query().link(lower) != nullptr;
}

// Every piece between dots must be a scope: "prev.from" passes, while "root." fails on the empty
// piece after its dot.
bool is_scope_chain(std::string_view text) {
  while (true) {
    const auto dot = text.find('.');
    if (!is_scope_piece(text.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

// The text of the first rule an entry breaks; none when it is a plain rename.
std::optional<std::string_view> broken_rule(const CultureTable& ancestor, const CultureTable& resulting,
                                            const CultureMapping& mapping, std::set<std::string>& used_targets,
                                            const std::string& source, const std::string& target) {
  if (!is_literal_culture_identifier(source) || !is_literal_culture_identifier(target))
    return "culture mapping endpoint is not a literal identifier or is ambiguous with an EU4 scope/tag value";
  if (!ancestor.contains(source)) return "culture mapping source does not resolve in the ancestor catalog";
  if (!resulting.contains(target)) return "culture mapping target does not resolve in the resulting catalog";
  if (resulting.contains(source)) return "culture mapping source still exists in the resulting catalog";
  // With `a -> b` and `b -> c`, the first entry can fail here because its target is itself a
  // source.
  if (mapping.contains(target)) return "culture identity mappings cannot contain self mappings, chains or cycles";
  // The target is claimed only once the rules above have passed. With `a -> c` and `b -> c`, the
  // second entry to get this far fails.
  if (!used_targets.insert(target).second) return "many-to-one culture fusion is not an identity rename";
  if (ancestor.contains(target)) return "culture rename collides with an existing ancestor identity";
  return std::nullopt;
}

}  // namespace

std::expected<CultureMapping, std::vector<CultureFinding>> validate_culture_mapping(const CultureTable& ancestor,
                                                                                   const CultureTable& resulting,
                                                                                   const CultureMapping& mapping) {
  std::vector<CultureFinding> findings;
  std::set<std::string> used_targets;
  for (const auto& [source, target] : mapping) {
    const auto rule = broken_rule(ancestor, resulting, mapping, used_targets, source, target);
    if (!rule) continue;
    std::optional<CultureLocation> location;
    // The finding points at the source's key in the ancestor; a source unknown there leaves it
    // without a location.
    if (const auto found = ancestor.find(source); found != ancestor.end())
      location = CultureLocation{found->second.relative_path, found->second.key_span};
    findings.push_back({"invalid_culture_mapping", fmt::format("`{}` -> `{}`: {}", source, target, *rule),
                        std::move(location)});
  }
  if (!findings.empty()) return std::unexpected(std::move(findings));
  return mapping;
}

bool is_literal_culture_identifier(std::string_view text) {
  if (text.empty()) return false;
  if (!std::ranges::all_of(text, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }))
    return false;
  // At least one letter is required, so "1444" and "_" are refused.
  if (std::ranges::none_of(text, is_ascii_letter)) return false;
  if (is_scope_or_tag_value(text)) return false;
  const std::string lower = util::ascii_lowercase(text);
  // These words have the form of an identifier, so they are excluded by name, in any case.
  return lower != "yes" && lower != "no" && lower != "noculture";
}

bool is_scope_or_tag_value(std::string_view text) {
  if (cwt::is_country_tag(text)) return true;
  if (text != "+" && text != "-") {
    if (is_positive_number(text)) return true;
    if (text.starts_with("event_target:") || text.starts_with("global_event_target:")) return true;
  }
  // Plain words end up here too, as chains of one piece, which is how "root" is refused as a
  // culture name.
  return is_scope_chain(text);
}

}  // namespace kelm::game::eu4::cultures

/*
 * Checks a playset as a list of mods and turns what it sees into findings. Each rule is a separate
 * function over the same borrowed context and keeps no state between calls, so the rules can run
 * in any order. Rules on playset entries follow the document order, those on descriptors and files
 * follow the load order, and the scripted effect rule reads the semantic index. Version mismatches
 * have a result type of their own; the other rules share make_finding. Where dependency names
 * matter, an identity index built for that call turns them into positions in the mod list.
 */
#include "kelm/check/rules/playset_rules.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/playset/dependency/mod_identity_index.h"
#include "kelm/util/ascii.h"
#include "kelm/util/white_space.h"

namespace kelm::game::eu4::analysis::rules {
namespace {

using model::analysis::FindingChannel;
using model::analysis::Severity;
using Path = std::filesystem::path;

// Every field but the rule id is given; absent ones stay absent.
struct FindingFields {
  std::string message;
  std::optional<std::string> mod_id;
  // `path` is a file's path within the game's tree, as the inventory or the index gives it, while
  // `source_file` is a location on disk, such as the playset or a descriptor.
  std::optional<std::string> path;
  std::optional<Path> source_file;
  std::optional<std::string> evidence;
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;
};

// The fields are taken by value and moved on into the finding, so a caller that passes its own
// with std::move must not read them afterwards.
Finding make_finding(std::string_view rule_id, FindingFields fields, FindingChannel channel, Severity severity,
                     float confidence) {
  Finding f;
  f.rule_id = std::string(rule_id);
  f.severity = severity;
  f.channel = channel;
  f.message = std::move(fields.message);
  f.mod_id = std::move(fields.mod_id);
  f.path = std::move(fields.path);
  f.source_file = std::move(fields.source_file);
  f.evidence = std::move(fields.evidence);
  f.line = fields.line;
  f.column = fields.column;
  f.confidence = confidence;
  return f;
}

// A missing text, an empty one and one of white space alone all count as blank.
bool blank(const std::optional<std::string>& text) {
  return !text || util::trim_unicode_white_space(*text).empty();
}

// The result is a view into the argument and must not outlive it.
std::string_view trimmed(std::string_view text) { return util::trim_unicode_white_space(text); }

// Whether the path's leading components equal `prefix` (ASCII case ignored) with more after them.
bool under(std::string_view path, std::initializer_list<std::string_view> prefix) {
  // `at` is the start of the component being compared. For "common/defines/a.lua" under {"common",
  // "defines"} it goes from 0 to 7 to 15, and 15 is less than the length 20, so the file is
  // inside. Each component needs a slash after it, so "common/defines" alone fails.
  std::size_t at = 0;
  for (const auto component : prefix) {
    const auto end = path.find('/', at);
    if (end == std::string_view::npos || !util::ascii_iequal(path.substr(at, end - at), component)) return false;
    at = end + 1;
  }
  return at < path.size();
}

std::string_view extension_of(std::string_view path) {
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is taken as the
  // name.
  const auto name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Files whose conflicts the structured merge can usually join.
bool is_structural_candidate(std::string_view path) {
  // Extension and folder must both fit: a .txt under "events" qualifies, while a .gfx there or a
  // .txt under "common/ideas" does not.
  const auto ext = extension_of(path);
  if (util::ascii_iequal(ext, "gfx") || util::ascii_iequal(ext, "gui")) {
    return under(path, {"interface"}) || under(path, {"common", "interface"}) || under(path, {"gfx"});
  }
  if (util::ascii_iequal(ext, "txt") || util::ascii_iequal(ext, "lua")) {
    return under(path, {"events"}) || under(path, {"decisions"}) || under(path, {"common", "scripted_effects"}) ||
           under(path, {"common", "diplomatic_actions"}) || under(path, {"common", "triggered_modifiers"}) ||
           under(path, {"common", "defines"}) || under(path, {"interface"}) || under(path, {"common", "interface"});
  }
  return false;
}

}  // namespace

std::string mod_display_name(const input::resolve::ResolvedMod& mod) {
  if (!blank(mod.entry.name)) return std::string(trimmed(*mod.entry.name));
  if (mod.descriptor && !trimmed(mod.descriptor->name).empty()) return std::string(trimmed(mod.descriptor->name));
  return mod.steam_id_text;
}

// One entry can give up to three findings, one per missing field. The index in the message counts
// from zero in document order, skipped entries included.
std::vector<Finding> check_required_fields(const CheckContext& context) {
  std::vector<Finding> out;
  const auto add = [&](std::string message, std::optional<std::string> mod_id) {
    out.push_back(make_finding("missing-playset-field",
                               {.message = std::move(message), .mod_id = std::move(mod_id), .source_file = context.playset_path},
                               FindingChannel::Strict, Severity::Error, 1.0F));
  };
  for (std::size_t i = 0; i < context.playset_entries.size(); ++i) {
    const auto& entry = context.playset_entries[i];
    // A mod the project file names by its directory is not a launcher entry: it has no
    // displayName or steamId to miss. (Entries read from a launcher playset never carry a path;
    // imported ones get one only beside their Steam id, name and position.)
    if (entry.path) continue;
    if (blank(entry.name)) add(fmt::format("mod entry {} missing displayName", i), entry.steam_id);
    // Without a Steam id there is no mod to attach the finding to, so only the index in the
    // message identifies the entry.
    if (blank(entry.steam_id)) add(fmt::format("mod entry {} missing steamId", i), std::nullopt);
    // Only absence counts here; position 0 is a position like any other.
    if (!entry.position) add(fmt::format("mod entry {} missing position", i), entry.steam_id);
  }
  return out;
}

// The maps keep the index of the first entry that used a value, and each later entry is reported
// against it. If entries 0, 2 and 5 share a steamId, there are two findings, with evidence indexes
// 2 and 5, both naming index 0 as first seen. An entry that repeats both values gives two
// findings, and absent values never collide.
std::vector<Finding> check_duplicate_mod_identity(const CheckContext& context) {
  std::vector<Finding> out;
  std::unordered_map<std::string, std::size_t> steam_ids;
  std::unordered_map<std::uint64_t, std::size_t> positions;
  const auto add = [&](std::string message, std::size_t i, const std::optional<std::string>& steam_id) {
    out.push_back(make_finding("duplicate-playset-entry",
                               {.message = std::move(message), .mod_id = steam_id, .source_file = context.playset_path,
                                .evidence = fmt::format("duplicate entry index: {}", i)},
                               FindingChannel::Strict, Severity::Error, 1.0F));
  };
  for (std::size_t i = 0; i < context.playset_entries.size(); ++i) {
    const auto& entry = context.playset_entries[i];
    if (entry.steam_id) {
      const auto [it, fresh] = steam_ids.try_emplace(*entry.steam_id, i);
      if (!fresh) add(fmt::format("steamId conflict: {} (first seen at index {})", *entry.steam_id, it->second), i, entry.steam_id);
    }
    if (entry.position) {
      const auto [it, fresh] = positions.try_emplace(*entry.position, i);
      if (!fresh) add(fmt::format("position conflict: {} (first seen at index {})", *entry.position, it->second), i, entry.steam_id);
    }
  }
  return out;
}

namespace {

// symlink_status does not follow links, so a dangling link counts as present. With the error code
// it does not throw, and a failure other than "not found", such as denied access, also counts as
// present, which leaves the parse error to be reported.
bool descriptor_file_present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::vector<Finding> check_missing_descriptor(const CheckContext& context) {
  std::vector<Finding> out;
  for (const auto& mod : context.mods) {
    if (!mod.entry.enabled) continue;
    FindingFields fields{.mod_id = mod.steam_id_text};
    // The order of the tests decides the message. An unknown descriptor path comes first and
    // points at the mod's root instead; then a parsed descriptor ends the matter; only then is an
    // absent file told apart from one that failed to parse.
    if (!mod.descriptor_path) {
      fields.message = "failed to locate descriptor.mod";
      fields.source_file = mod.root;
    } else if (mod.descriptor) {
      continue;
    } else if (!mod.descriptor_error || !descriptor_file_present(*mod.descriptor_path)) {
      // A mod without a descriptor has nothing to parse: saying so is what the user can act on.
      fields.message = "descriptor.mod does not exist";
      fields.source_file = mod.descriptor_path;
    } else {
      fields.message = "failed to parse descriptor.mod";
      fields.source_file = mod.descriptor_path;
      fields.evidence = mod.descriptor_error;
    }
    out.push_back(make_finding("mod-descriptor-error", std::move(fields), FindingChannel::Strict, Severity::Error, 1.0F));
  }
  return out;
}

namespace {

// For each mod (by load position), the mods it needs, directly or through another it needs.
std::vector<std::vector<bool>> needed_mods(const CheckContext& context) {
  const auto identities = playset::dependency::ModIdentityIndex::from_mods(context.mods);
  const std::size_t count = context.mods.size();
  // Names that match no mod are dropped, and so is a mod that names itself.
  std::vector<std::vector<std::size_t>> direct(count);
  for (std::size_t i = 0; i < count; ++i)
    if (context.mods[i].descriptor)
      for (const auto& dependency : context.mods[i].descriptor->dependencies)
        if (auto found = identities.lookup(dependency); found && *found != i) direct[i].push_back(*found);
  std::vector<std::vector<bool>> needed(count, std::vector<bool>(count, false));
  for (std::size_t i = 0; i < count; ++i) {
    // A walk over the direct dependencies with an explicit stack. If mod 2 needs mod 1 and mod 1
    // needs mod 0, the walk from 2 marks 1, then pushes and marks 0.
    std::vector<std::size_t> pending = direct[i];
    while (!pending.empty()) {
      const std::size_t next = pending.back();
      pending.pop_back();
      // This test also ends cycles: a mod already marked is not expanded again. In a cycle a mod
      // ends up marked as needing itself.
      if (needed[i][next]) continue;
      needed[i][next] = true;
      pending.insert(pending.end(), direct[next].begin(), direct[next].end());
    }
  }
  return needed;
}

}  // namespace

std::vector<Finding> check_file_conflict(const CheckContext& context) {
  // The ordered map makes the findings come out sorted by path. Its keys are views into the mods'
  // inventories.
  std::map<std::string_view, std::vector<std::size_t>> providers;
  for (std::size_t i = 0; i < context.mods.size(); ++i)
    for (const auto& file : context.mods[i].inventory_paths) {
      auto& listed = providers[file.as_str()];
      // A mod whose inventory repeats a path is listed once. As the outer loop runs in load order,
      // each list is ascending, which the search for later mods below depends on.
      if (std::find(listed.begin(), listed.end(), i) == listed.end()) listed.push_back(i);
    }
  const auto needed = needed_mods(context);
  std::vector<Finding> out;
  for (const auto& [path, listed] : providers) {
    // A mod that ships a file of a mod it declares as its dependency replaces it on purpose: the
    // dependency's copy is no party to a conflict.
    std::vector<std::string_view> chain;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      // Only mods loaded later can replace a copy, so a dependency loaded after its dependent
      // stays in the chain. With A, B needing A, and an unrelated C all shipping one file, A drops
      // out and the chain is B -> C. With A and B alone only B is left, and there is no conflict.
      const bool replaced_by_dependent = std::any_of(listed.begin() + static_cast<std::ptrdiff_t>(k) + 1, listed.end(),
                                                     [&](std::size_t later) { return needed[later][listed[k]]; });
      const std::string_view mod = context.mods[listed[k]].steam_id_text;
      // Mods are compared by id here and not by position, so two entries with the same id do not
      // conflict with each other.
      if (!replaced_by_dependent && std::find(chain.begin(), chain.end(), mod) == chain.end()) chain.push_back(mod);
    }
    if (chain.size() < 2) continue;
    const bool structural = is_structural_candidate(path);
    // The finding is attached to the last mod of the chain in load order; the evidence names all
    // of them.
    FindingFields fields{.mod_id = std::string(chain.back()), .path = std::string(path)};
    if (structural) {
      fields.message = fmt::format("file overwrite conflict (structural auto-merge candidate): {}", path);
      // The hint follows the chain in the same text, as in "A -> B | merge_hint=structural".
      fields.evidence = fmt::format("{}", fmt::join(chain, " -> ")) + " | merge_hint=structural";
    } else {
      fields.message = fmt::format("file overwrite conflict: {}", path);
      fields.evidence = fmt::format("{}", fmt::join(chain, " -> "));
    }
    out.push_back(make_finding("file-overwrite-conflict", std::move(fields), FindingChannel::Advisory, Severity::Warning,
                               structural ? 0.75F : 0.85F));
  }
  return out;
}

std::vector<Finding> check_missing_dependency(const CheckContext& context) {
  const auto identities = playset::dependency::ModIdentityIndex::from_mods(context.mods);
  std::vector<Finding> out;
  for (const auto& mod : context.mods) {
    // Without a descriptor no dependencies are known, so there is nothing to test;
    // check_missing_descriptor covers that case for enabled mods.
    if (!mod.descriptor) continue;
    for (const auto& dependency : mod.descriptor->dependencies) {
      if (identities.lookup(dependency)) continue;
      out.push_back(make_finding("missing-mod-dependency",
                                 {.message = "missing dependency", .mod_id = mod.steam_id_text,
                                  .source_file = mod.descriptor_path,
                                  .evidence = fmt::format("{} depends on {}", mod.descriptor->name, dependency)},
                                 FindingChannel::Advisory, Severity::Warning, 0.9F));
    }
  }
  return out;
}

// Definitions are counted by distinct mod, so an effect defined twice within one mod is not
// reported. Once two mods are involved, the evidence lists every definition of the group,
// including repeats within a mod.
std::vector<Finding> check_duplicate_scripted_effect(const CheckContext& context) {
  const auto groups = group_definitions_by_name(
      context.index, [](model::semantic::SymbolKind kind) { return kind == model::semantic::SymbolKind::ScriptedEffect; });
  std::vector<Finding> out;
  for (const auto& [key, members] : groups) {
    std::set<std::string_view> mods;
    std::vector<std::string> sites;
    for (const auto* d : members) {
      mods.insert(d->mod_id);
      sites.push_back(fmt::format("{}:{}#L{}", d->mod_id, d->path, d->line));
    }
    if (mods.size() < 2) continue;
    // The group cannot be empty here, since it holds at least two mods. Its last member supplies
    // the mod, path, line and column of the finding.
    const auto& last = *members.back();
    out.push_back(make_finding("duplicate-scripted-effect",
                               {.message = fmt::format("duplicate scripted effect: {}", key.name), .mod_id = last.mod_id.str(),
                                .path = last.path.str(), .evidence = fmt::format("{}", fmt::join(sites, "; ")),
                                .line = last.line, .column = last.column},
                               FindingChannel::Advisory, Severity::Warning, 0.8F));
  }
  return out;
}

// Surrounding white space is allowed, but signs and other characters are not. Leading zeros are
// accepted, so "037" gives 37.
std::optional<std::uint32_t> parse_version_number(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || !util::is_ascii_digits(text)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits were checked above, so what can still fail is the range: "4294967296" does not fit
  // 32 bits and gives none.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_game_version(std::string_view text) {
  text = trimmed(text);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  // The second trim removes white space that stood inside the quotes, as in `" 1.37 "`.
  text = trimmed(text);
  if (text.empty() || text == "*") return std::nullopt;
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  // Empty parts are kept, so "1." splits into "1" and "" and is refused when the minor number is
  // parsed.
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto dot = text.find('.', at);
    parts.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  const auto major = parse_version_number(parts[0]);
  const auto minor = parse_version_number(parts[1]);
  if (!major || !minor) return std::nullopt;
  // The third part is checked but not returned: "1.37.5" and "1.37.*" both give (1, 37), while
  // "1.37.x" gives none. The wildcard is accepted only in this place, so "1.*" is refused.
  if (parts.size() == 3 && trimmed(parts[2]) != "*" && !parse_version_number(parts[2])) return std::nullopt;
  return std::pair{*major, *minor};
}

// An unreadable game version gives no findings at all, and a mod whose supported version is
// unreadable is passed over.
std::vector<model::merge::VersionMismatchFinding> detect_version_mismatch(const CheckContext& context,
                                                                          std::string_view game_version) {
  const auto game = parse_game_version(game_version);
  if (!game) return {};
  const std::string game_text(trimmed(game_version));
  std::vector<model::merge::VersionMismatchFinding> out;
  for (const auto& mod : context.mods) {
    if (!mod.entry.enabled || !mod.descriptor || !mod.descriptor->supported_version) continue;
    const std::string_view supported = trimmed(*mod.descriptor->supported_version);
    if (supported.empty() || supported == "*") continue;
    const auto target = parse_game_version(supported);
    // Only major and minor are compared, so a mod for 1.37.5 matches a game at 1.37.2.
    if (!target || *target == *game) continue;
    // Pairs compare by major and then by minor, as numbers and not as text: 1.9 is older than
    // 1.37, because 9 is less than 37.
    const bool newer = *target > *game;
    out.push_back({.tag = "version_mismatch",
                   .severity = newer ? Severity::Warning : Severity::Info,
                   .mod_id = mod.steam_id_text,
                   .mod_display_name = mod_display_name(mod),
                   .supported_version = std::string(supported),
                   .game_version = game_text,
                   .message = newer ? "mod targets newer game version (likely beta branch), may use unsupported features"
                                    : "mod targets older game version, may have stale references"});
  }
  return out;
}

}  // namespace kelm::game::eu4::analysis::rules

/*
 * Derives a cache key that changes with the resolution rules in force. The rules are fed to one
 * BLAKE3 hasher section by section, and the hex digest is appended to the base label. The order,
 * the section names and the length prefixes are all part of the key, so altering them makes
 * earlier keys stop matching.
 */
#include "kelm/merge/run/run_cache_key.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace kelm::merge::run {
namespace {

using platform::hash::Blake3Hasher;
using Kind = project::ResolutionDecision::Kind;

void feed_u64(Blake3Hasher& hasher, std::uint64_t value) {
  std::array<std::uint8_t, 8> bytes{};
  // Lowest byte first whatever the machine's own byte order, so 258 is fed as 02 01 followed by
  // six zeros.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  hasher.update(std::span<const std::uint8_t>(bytes));
}

// Every text goes in with its length first, so no two rule sets feed the same bytes.
void feed_text(Blake3Hasher& hasher, std::string_view text) {
  feed_u64(hasher, text.size());
  hasher.update(text);
}

// These names are hashed, so rewording one changes the key of every rule set that uses that
// action.
std::string_view action_name(Kind kind) {
  switch (kind) {
    case Kind::PreferMod: return "prefer_mod";
    case Kind::PreferCandidate: return "prefer_candidate";
    case Kind::UseFile: return "use_file";
    case Kind::UseLiveFile: return "use_live_file";
    case Kind::KeepExisting: return "keep_existing";
    case Kind::Handler: return "handler";
  }
  return "keep_existing";
}

template <typename Map>
void feed_keyed_actions(Blake3Hasher& hasher, std::string_view section, const Map& rules) {
  // The section name and rule count come before the rules, so the same rule under by_file and
  // under by_conflict_id gives different keys.
  feed_text(hasher, section);
  feed_u64(hasher, rules.size());
  for (const auto& [key, action] : rules) {
    feed_text(hasher, key);
    hash_resolution_action(hasher, action);
  }
}

}  // namespace

void hash_resolution_action(Blake3Hasher& hasher, const project::ResolutionDecision& action) {
  feed_text(hasher, action_name(action.kind));
  switch (action.kind) {
    case Kind::PreferCandidate:
      // The number is framed like a text, its length of 8 bytes first and then its value.
      feed_u64(hasher, 8);
      feed_u64(hasher, action.candidate);
      break;
    case Kind::KeepExisting:
      break;
    case Kind::PreferMod:
    case Kind::UseFile:
    case Kind::UseLiveFile:
    case Kind::Handler:
      feed_text(hasher, action.text);
      break;
  }
}

std::string resolution_cache_key(std::string_view base_label, const project::ResolutionMap& map) {
  // Without rules the label is returned bare, so a run with an empty map shares its key with one
  // that has no resolutions.
  if (map.by_file.empty() && map.by_conflict_id.empty() && map.mod_priority_boost.empty() &&
      map.pattern_rules.empty()) {
    return std::string(base_label);
  }
  Blake3Hasher hasher;
  static constexpr std::string_view kDomain = "kelm-quorums-pathways-bind-v2";
  hasher.update(kDomain);
  // The explicit length keeps the zero byte, which a view built from the literal alone would lose;
  // it separates the domain from the data.
  hasher.update(std::string_view("\0", 1));
  feed_keyed_actions(hasher, "by_file", map.by_file);
  feed_keyed_actions(hasher, "by_conflict_id", map.by_conflict_id);
  feed_text(hasher, "mod_priority_boost");
  feed_u64(hasher, map.mod_priority_boost.size());
  for (const auto& [mod_id, boost] : map.mod_priority_boost) {
    feed_text(hasher, mod_id);
    feed_u64(hasher, 4);
    // The cast keeps a negative boost distinct: -1 is fed as four 0xFF bytes.
    const auto bits = static_cast<std::uint32_t>(boost);
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    hasher.update(std::span<const std::uint8_t>(bytes));
  }
  feed_text(hasher, "pattern_rules");
  feed_u64(hasher, map.pattern_rules.size());
  // Pattern rules are fed in the order they are held, so the same rules in another order give
  // another key.
  for (const auto& rule : map.pattern_rules) {
    feed_text(hasher, rule.pattern);
    hash_resolution_action(hasher, rule.decision);
  }
  return fmt::format("{} resolutions:{}", base_label, hasher.finalize_hex());
}

}  // namespace kelm::merge::run

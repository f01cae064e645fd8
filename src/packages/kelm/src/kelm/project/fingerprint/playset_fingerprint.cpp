/*
 * Feeds a single BLAKE3 hasher a versioned header and three labelled sections, then returns the
 * digest as hex. Mods are hashed in the order given, so reordering the playset changes the
 * fingerprint. Overrides and resolution lines are sorted first, so the order in which they are
 * listed does not matter.
 */
#include "kelm/project/fingerprint/playset_fingerprint.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "kelm/platform/hash/blake3.h"

namespace kelm::project::fingerprint {

// An absent text value prints as nothing, an absent keep_existing as false and an absent
// priority_boost as 0, so an entry that spells out such a default gives the same line as one that
// omits it.
std::string resolution_fingerprint_line(const ResolutionEntry& entry) {
  auto text = [](const std::optional<std::string>& value) -> std::string_view {
    if (value) return *value;
    return {};
  };
  return fmt::format(
      "file={}|conflict_id={}|mod={}|prefer_mod={}|prefer_candidate={}|use_file={}|keep_existing={}|priority_boost={}",
      entry.file ? entry.file->as_str() : "", text(entry.conflict_id), text(entry.mod), text(entry.prefer_mod),
      entry.prefer_candidate ? std::to_string(*entry.prefer_candidate) : "",
      entry.use_file ? entry.use_file->native() : "", entry.keep_existing.value_or(false) ? "true" : "false",
      entry.priority_boost.value_or(0));
}

std::string compute_playset_fingerprint(std::span<const FingerprintMod> mods,
                                        std::span<const FingerprintOverride> overrides,
                                        std::span<const ResolutionEntry> resolutions) {
  platform::hash::Blake3Hasher hasher;
  hasher.update("kelm.playset_fingerprint.v1\n").update("mods:\n");
  for (const auto& [id, source] : mods) hasher.update(id).update("\t").update(source).update("\n");

  hasher.update("overrides:\n");
  std::vector<const FingerprintOverride*> sorted(overrides.size());
  std::ranges::transform(overrides, sorted.begin(), [](const auto& o) { return &o; });
  // Sorting pointers leaves the caller's span untouched; pairs compare by mod, then by dep.
  std::ranges::stable_sort(sorted, [](const auto* a, const auto* b) { return *a < *b; });
  for (const auto* o : sorted) hasher.update(o->first).update("\t").update(o->second).update("\n");

  hasher.update("resolutions:\n");
  std::vector<std::string> lines;
  lines.reserve(resolutions.size());
  for (const auto& entry : resolutions) lines.push_back(resolution_fingerprint_line(entry));
  // Sorted as finished text, which needs no ordering on ResolutionEntry; repeated lines stay and
  // count.
  std::ranges::sort(lines);
  for (const auto& line : lines) hasher.update(line).update("\n");
  return hasher.finalize_hex();
}

}  // namespace kelm::project::fingerprint

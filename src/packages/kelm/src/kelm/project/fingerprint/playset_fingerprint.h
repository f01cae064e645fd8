#pragma once
// One stable identifier of a playset with its dependency overrides and conflict resolutions,
// recorded in merge reports so that a report names the exact inputs that produced it.

#include <span>
#include <string>
#include <utility>

#include "kelm/project/resolution/resolution_entry.h"

namespace kelm::project::fingerprint {

// (mod identifier, source identity), in playset order.
using FingerprintMod = std::pair<std::string, std::string>;
// (mod, dep) of a dependency override; its note has no part in the identity.
using FingerprintOverride = std::pair<std::string, std::string>;

// 64 lowercase hexadecimal digits: the BLAKE3 digest of the canonical text.
std::string compute_playset_fingerprint(std::span<const FingerprintMod> mods,
                                        std::span<const FingerprintOverride> overrides,
                                        std::span<const ResolutionEntry> resolutions);

// "file=…|conflict_id=…|mod=…|prefer_mod=…|prefer_candidate=…|use_file=…|keep_existing=…|priority_boost=…"
std::string resolution_fingerprint_line(const ResolutionEntry& entry);

}  // namespace kelm::project::fingerprint

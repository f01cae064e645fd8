/*
 * Pins the playset fingerprint, a digest computed from the mods, the dependency overrides and the
 * resolution entries. It fixes two full digests and the text line that stands for one resolution,
 * then changes one input at a time to show which differences reach the digest.
 */
#include "kelm/project/fingerprint/playset_fingerprint.h"

#include <gtest/gtest.h>

namespace kelm::project::fingerprint {
namespace {

using model::game_path::GamePathBuf;

// The path must be a valid game path, because the parse result is dereferenced without a check.
ResolutionEntry keep_file(std::string_view file) {
  ResolutionEntry entry;
  entry.file = *GamePathBuf::parse(file);
  entry.keep_existing = true;
  return entry;
}

TEST(PlaysetFingerprint, PinnedDigests) {
  // Both checked with b3sum over the canonical text.
  EXPECT_EQ(compute_playset_fingerprint({}, {}, {}),
            "b277a5531c7dd7edca69532cdde68d1ba6a1b062a116554b2a50ffa833b34be8");
  // Mods are listed as 2 then 1 and overrides as b then ab, so neither list is in sorted order
  // already. Their treatment differs: mod order counts and override order does not.
  std::vector<FingerprintMod> mods = {{"2", "steam-acf:236850:2:3"}, {"1", "local"}};
  std::vector<FingerprintOverride> overrides = {{"a", "b"}, {"a", "ab"}};
  std::vector<ResolutionEntry> resolutions = {keep_file("common/x.txt")};
  EXPECT_EQ(compute_playset_fingerprint(mods, overrides, resolutions),
            "7920baba3df06a23ceaaf2e3c686826762297d8bfedc6f0ed5215bd4bafdbc64");
}

TEST(PlaysetFingerprint, ResolutionLine) {
  // An unset field keeps its name with nothing after the equals sign, and an unset boost is
  // written as 0, so the line has the same eight parts for each entry.
  EXPECT_EQ(resolution_fingerprint_line(keep_file("common/x.txt")),
            "file=common/x.txt|conflict_id=|mod=|prefer_mod=|prefer_candidate=|use_file=|keep_existing=true|"
            "priority_boost=0");
  ResolutionEntry full;
  full.conflict_id = "c1";
  full.mod = "m";
  full.prefer_mod = "p";
  // The largest unsigned 64-bit value must print in full; a signed conversion on the way would
  // show -1.
  full.prefer_candidate = 18446744073709551615ull;
  full.use_file = "/abs/f.txt";
  full.keep_existing = false;
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int, so negating that
  // literal would not be an int expression.
  full.priority_boost = -2147483647 - 1;
  EXPECT_EQ(resolution_fingerprint_line(full),
            "file=|conflict_id=c1|mod=m|prefer_mod=p|prefer_candidate=18446744073709551615|use_file=/abs/f.txt|"
            "keep_existing=false|priority_boost=-2147483648");
}

TEST(PlaysetFingerprint, WhatCountsAndWhatDoesNot) {
  std::vector<FingerprintMod> mods = {{"a", "x"}, {"b", "y"}};
  std::vector<FingerprintOverride> overrides = {{"m", "ab"}, {"m", "b"}, {"m", "a"}};
  auto first = keep_file("common/a.txt");
  auto second = keep_file("common/b.txt");
  std::vector<ResolutionEntry> resolutions = {first, second};
  auto base = compute_playset_fingerprint(mods, overrides, resolutions);

  // Mods are the one list whose order is part of the fingerprint.
  std::vector<FingerprintMod> swapped_mods = {mods[1], mods[0]};
  EXPECT_NE(compute_playset_fingerprint(swapped_mods, overrides, resolutions), base);

  // Sorted by the second field these are a, ab, b; the base list and this one both start from a
  // different order and must meet there.
  std::vector<FingerprintOverride> shuffled = {overrides[2], overrides[0], overrides[1]};
  EXPECT_EQ(compute_playset_fingerprint(mods, shuffled, resolutions), base);
  std::vector<ResolutionEntry> reordered = {second, first};
  EXPECT_EQ(compute_playset_fingerprint(mods, overrides, reordered), base);

  // match, handler and policy do not appear in the resolution line, so setting them leaves the
  // digest as it was.
  auto unread = resolutions;
  unread[0].match = "common/**";
  unread[0].handler = "h";
  unread[0].policy = ResolutionPolicy::CwtSuggested;
  EXPECT_EQ(compute_playset_fingerprint(mods, overrides, unread), base);

  auto changed = resolutions;
  changed[0].priority_boost = 1;
  EXPECT_NE(compute_playset_fingerprint(mods, overrides, changed), base);
  // Sorting must not collapse equal entries: the same override given twice yields another digest
  // than given once.
  auto duplicated = overrides;
  duplicated.push_back(overrides[0]);
  EXPECT_NE(compute_playset_fingerprint(mods, duplicated, resolutions), base);
}

}  // namespace
}  // namespace kelm::project::fingerprint

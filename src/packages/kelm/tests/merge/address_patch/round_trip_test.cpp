// With P the patches of a mod against its base, applying P to the base and diffing the result
// against the mod must leave nothing but value changes between loosely equal values, and P must
// decode equal from its encoding: on small cases of each rule, on lists past the work bounds and
// on every script file a real mod under $KELM_REALDATA shares with the base game.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/address_patch/patch/patch_codec.h"
#include "kelm/merge/address_patch/patch/patch_compute.h"
#include "kelm/game/eu4/script/value_comparison.h"
#include "kelm/merge/address_patch/patch_apply.h"
#include "merge/address_patch/patch_brief.h"
#include "../../../../../../bench/support/script_files.h"

namespace kelm::merge::address_patch {
namespace {

using namespace patch;
using testing::parse_statements;
namespace ks = game::eu4::content::key_source;
namespace fs = std::filesystem;

// What stays different after the round trip, in brief form; empty when it holds.
std::vector<std::string> round_trip_mismatches(std::span<const AstStatement> base, std::span<const AstStatement> mod,
                                               const MergeKeySource& source, const MergeKeySource& nested) {
  const std::vector<ClausewitzPatch> patches = compute_mod_patches(base, mod, source, nested);
  std::vector<std::string> out;
  namespace cs = platform::cache_store;
  const cs::Bytes bytes = cs::encode_record([&](auto& w) { write_patches(w, patches); });
  const auto decoded =
      cs::decode_record<std::vector<ClausewitzPatch>>(bytes, [](cs::BinaryReader& r) { return read_patches(r); });
  if (!decoded || *decoded != patches) out.push_back("patches do not decode equal");
  const std::vector<AstStatement> applied = apply_patches_at_path(base, patches, {}, source, nested);
  for (const ClausewitzPatch& residual : compute_mod_patches(applied, mod, source, nested)) {
    const auto* set = std::get_if<SetValue>(&residual);
    if (!set || !values_equal(set->old_value, set->new_value, false)) out.push_back(testing::brief(residual));
  }
  return out;
}

constexpr std::array<std::string_view, 2> kGuiContainers = {"spriteTypes", "objectTypes"};
constexpr std::array<std::string_view, 2> kGuiTypes = {"spriteType", "windowType"};

TEST(AddressPatchRoundTripTest, RebuildsTheModFromItsPatches) {
  const MergeKeySource plain = ks::AssignmentKey{};
  const MergeKeySource gfx = ks::ContainerChildFieldValue{kGuiContainers, "name", kGuiTypes};
  const MergeKeySource gui = ks::ChildFieldValue{"name", kGuiTypes};
  const MergeKeySource events = ks::FieldValue{"id"};
  struct Case {
    const char* name;
    MergeKeySource source;
    MergeKeySource nested;
    const char* base;
    const char* mod;
  };
  const Case cases[] = {
      {"exact rename", plain, plain, "a = { v = 1 }", "b = { v = 1 }"},
      {"rename with an edit", plain, plain, "a = { v = 1 w = 2 }", "b = { v = 1 w = 3 }"},
      {"lists, blocks and items", plain, plain, "k = 1 k = 2 x = { a b c = { d = 1 e = 2 f = 3 } } y = 1",
       "k = 2 k = 1 k = \"q\" x = { b z c = { d = 1 e = 5 f = 3 } } w = { }"},
      {"a window whose element type changes", gui, gui, "guiTypes = { windowType = { name = w size = 1 } }",
       "guiTypes = { containerWindowType = { name = w size = 1 } }"},
      {"an event whose id changes", events, plain, "country_event = { id = a.1 title = t }",
       "country_event = { id = a.2 title = t }"},
      {"a change in a file's second container", gfx, gfx,
       "spriteTypes = { spriteType = { name = s texture = a } } objectTypes = { spriteType = { name = o texture = a } }",
       "spriteTypes = { spriteType = { name = s texture = a } } objectTypes = { spriteType = { name = o texture = b } }"},
      {"decisions", ks::ContainerChildKey{}, plain, "country_decisions = { d = { a = 1 b = 2 } }",
       "country_decisions = { d = { a = 1 b = 3 } e = { a = 1 } } province_decisions = { p = { a = 1 } }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip_mismatches(parse_statements(c.base), parse_statements(c.mod), c.source, c.nested),
              std::vector<std::string>{})
        << c.name;
  }
}

TEST(AddressPatchRoundTripTest, TakesTheBoundedPathsOnLongLists) {
  // 5,000 occurrences of a key against 5,000 that differ in the middle: past the table's cells.
  std::string base;
  std::string mod;
  for (int i = 0; i < 5000; ++i) {
    base += "k = " + std::to_string(i % 13) + "\n";
    mod += "k = " + std::to_string(i > 50 && i < 4950 ? (i * 7) % 17 : i % 13) + "\n";
  }
  const MergeKeySource plain = ks::AssignmentKey{};
  EXPECT_EQ(round_trip_mismatches(parse_statements(base), parse_statements(mod), plain, plain),
            std::vector<std::string>{});
  // 1,000 removals against 1,000 insertions under one path: past the similarity pairs.
  std::string removed;
  std::string inserted;
  for (int i = 0; i < 1000; ++i) {
    removed += "old_" + std::to_string(i) + " = { a = " + std::to_string(i) + " b = 1 }\n";
    inserted += "new_" + std::to_string(i) + " = { a = " + std::to_string(i) + " b = 2 }\n";
  }
  const auto patches = compute_mod_patches(parse_statements(removed), parse_statements(inserted), plain, plain);
  EXPECT_EQ(patches.size(), 2000u);  // no renames
  EXPECT_EQ(round_trip_mismatches(parse_statements(removed), parse_statements(inserted), plain, plain),
            std::vector<std::string>{});
}

game::eu4::script::parser::AstFile parse_file(const fs::path& root, const std::string& relative) {
  const std::string bytes = bench::read_bytes(root / relative);
  return game::eu4::script::parse_cache::parse_clausewitz_for_path(
             relative, game::eu4::text::decode_paradox_bytes(bytes).view())
      .first;
}

TEST(AddressPatchRoundTripTest, RebuildsEveryFileARealModSharesWithTheGame) {
  const char* realdata = std::getenv("KELM_REALDATA");
  if (realdata == nullptr || *realdata == '\0') GTEST_SKIP() << "KELM_REALDATA not set";
  const fs::path game = fs::path(realdata) / "eu4-vanilla-1.36";
  if (!fs::is_directory(game)) GTEST_SKIP() << "no base game";
  std::size_t files = 0;
  for (const char* mod_name : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu",
                               "vu-1.37-martyrdom"}) {
    const fs::path mod_root = fs::path(realdata) / mod_name;
    if (!fs::is_directory(mod_root)) continue;
    for (const std::string& relative : bench::list_script_files(mod_root)) {
      if (!fs::exists(game / relative)) continue;
      const auto path = model::game_path::GamePath::parse(relative);
      const auto* family = path ? game::eu4::content::families::eu4().family_for_path(*path) : nullptr;
      const game::eu4::content::MergePolicies policies = family ? family->merge_policies
                                                               : game::eu4::content::MergePolicies{};
      const auto base = parse_file(game, relative);
      const auto mod = parse_file(mod_root, relative);
      ++files;
      EXPECT_EQ(round_trip_mismatches(base.statements, mod.statements, policies.merge_key_source,
                                      policies.nested_merge_key_source),
                std::vector<std::string>{})
          << mod_name << " " << relative;
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace kelm::merge::address_patch

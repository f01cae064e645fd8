// The address-patch backend over the realistic playset under $KELM_REALDATA (skipped when unset):
// every file a mod shares with the game or with another mod is one unit, and every unit must end
// merged or unresolved, with the same texts when it runs again on the warm caches.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/playset/resolved_mod.h"
#include "kelm/merge/backend/address_patch/address_patch_backend.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/platform/hash/blake3.h"
#include "testing/files_below.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::backend::address_patch {
namespace {

namespace fs = std::filesystem;
using planning::dag_join::UnitContributor;

// Reads in binary mode so that hashing and decoding see the bytes as they are on disk. A file that
// cannot be opened gives an empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One file path with its contributors in load order. The first is the base: the game's file, or a
// copy of the first mod's where the game has none.
struct RealUnit {
  std::string path;
  std::vector<UnitContributor> contributors;
};

// Turns a list of directories into units, with the mod DAG and the parsed files they need. The
// first directory is the game and the rest are mods in load order. The constructor does all the
// work, so the object can be const afterwards.
class RealPlayset {
 public:
  explicit RealPlayset(const std::vector<fs::path>& roots) {
    std::vector<input::resolve::ResolvedMod> mods;
    // Starts at 1 because root 0 is the game. From here on mods[r - 1] belongs to roots[r].
    for (std::size_t r = 1; r < roots.size(); ++r) {
      input::resolve::ResolvedMod mod;
      mod.steam_id_text = roots[r].filename().string();
      mod.root = roots[r];
      // A mod whose descriptor does not load still takes part, with a default descriptor.
      if (auto descriptor = playset::descriptor::load_descriptor(roots[r] / "descriptor.mod"))
        mod.descriptor = *descriptor;
      mods.push_back(std::move(mod));
    }
    mod_dag = planning::dag::build_mod_dag(mods);
    // Maps each relative path to the roots that have it, leaving out files directly in a root.
    // Roots are visited in rising order, so each list is sorted and its front is 0 exactly when
    // the game has the file. The map's sorted keys also fix the order of the units.
    std::map<std::string, std::vector<std::size_t>> holders;
    for (std::size_t r = 0; r < roots.size(); ++r)
      for (const std::string& relative : kelm::testing::files_below(roots[r], {".txt", ".gui", ".gfx"}))
        if (relative.find('/') != std::string::npos) holders[relative].push_back(r);
    for (const auto& [relative, which] : holders) {
      const bool in_game = which.front() == 0;
      // A file in a single root has nothing to merge with. Holders {0, 2} or {1, 3} make a unit,
      // {2} does not.
      if (which.size() < 2) continue;
      RealUnit unit{relative, {}};
      for (const std::size_t r : which) {
        UnitContributor c;
        c.file = {r == 0 ? "game" : mods[r - 1].steam_id_text, relative, roots[r] / relative, true};
        c.mod_root = roots[r];
        // Uses the root's number and not the index in the unit, so gaps can occur.
        c.precedence = r;
        c.is_base = r == 0;
        const std::string bytes = file_bytes(roots[r] / relative);
        c.content_hash = platform::hash::blake3_hex(bytes);
        load(c, bytes);
        // With holders {1, 3} the unit becomes a base copy of mod 1 with precedence 0, then mod 1,
        // then mod 3. Precedence 0 is free because the game is not among them. The copy must be
        // made before c is moved from, and it needs no load of its own as it shares mod 1's parsed
        // file.
        if (!in_game && unit.contributors.empty()) {
          auto base = c;
          base.is_base = base.is_merge_base = true;
          base.precedence = 0;
          base.content_hash.reset();
          unit.contributors.push_back(std::move(base));
        }
        unit.contributors.push_back(std::move(c));
      }
      units.push_back(std::move(unit));
    }
  }

  planning::dag::ModDag mod_dag;
  check::runtime::VerifiedAstStore store;
  std::vector<RealUnit> units;

 private:
  // Parses the bytes and stores them under the contributor's own mod id and path, so that the two
  // can be matched.
  void load(const UnitContributor& c, const std::string& bytes) {
    auto file = std::make_shared<game::eu4::script::ParsedScriptFile>();
    file->mod_id = c.file.mod_id;
    file->relative_path = c.file.game_path;
    file->ast = game::eu4::script::parse_cache::parse_clausewitz_for_path(
                    c.file.game_path, game::eu4::text::decode_paradox_bytes(bytes).view())
                    .first;
    store.insert_loaded(std::move(file));
  }
};

TEST(AddressPatchBackendRealInputs, RealisticPlaysetEndsMergedOrUnresolvedTheSameWayTwice) {
  const char* realdata = std::getenv("KELM_REALDATA");
  if (realdata == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path root(realdata);
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  // Points the caches at an empty directory, which makes the first run below a cold one.
  env.set("KELM_CACHE_ROOT", (dir / "cache").string());
  const RealPlayset playset({root / "eu4-vanilla-1.36", root / "vanillaplus", root / "national-ideas-revised",
                             root / "grotaclas-bugfixes", root / "missions-expanded-vu"});
  // Stops a wrong or nearly empty data directory from passing with hardly anything tested.
  ASSERT_GT(playset.units.size(), 100u);

  // Used for paths that do not parse or that the registry has no family for, so those units are
  // run as well.
  static const auto kNoFamily = game::eu4::content::ContentFamilyDescriptor::prefix("unknown", "common");
  const planning::dag::ReplacePathPolicy policy;
  const project::ResolutionMap resolutions;
  const ModVersions versions;
  const ModNames names;
  const project::EmitConfig emit;
  const AddressPatchBackend backend("eu4 unknown");
  // Runs all units in their fixed order and collects one string for each that ends merged or
  // unresolved. Conflict messages are included, so they too must repeat exactly.
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const RealUnit& unit : playset.units) {
      const auto path = model::game_path::GamePath::parse(unit.path);
      const auto* family = path ? game::eu4::content::families::eu4().family_for_path(*path) : nullptr;
      const BackendUnitRequest request{unit.path,   FileUnitInput{unit.contributors},
                                       family ? *family : kNoFamily, UnitModDag{playset.mod_dag, policy, {}},
                                       {},          resolutions,
                                       versions,    names,
                                       emit,        playset.store};
      const auto result = backend.analyze(request);
      if (const auto* failed = std::get_if<error::MergeError>(&result)) {
        // Does not stop the loop, so one run reports each unit that fails.
        ADD_FAILURE() << failed->display();
      }
      if (const auto* merged = std::get_if<BackendMerged>(&result)) out.push_back(merged->text);
      if (const auto* open = std::get_if<BackendUnresolved>(&result)) out.push_back(open->message);
    }
    return out;
  };
  // Fills the caches. The call on the next line repeats the work with them and has to give the
  // same list.
  const auto cold = texts();
  EXPECT_EQ(texts(), cold);
}

}  // namespace
}  // namespace kelm::merge::backend::address_patch

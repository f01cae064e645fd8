/*
 * Runs RuntimeLayer::prepare on temporary game trees and checks what the layer links, copies,
 * replaces or leaves out, which inputs are refused, and that a refusal leaves nothing in the base.
 * The usual path is to write a tree under "game", prepare a layer in its sibling "kelm-rt" and
 * inspect the disk through root(). The layer object has to stay alive during the inspection,
 * because its destruction removes the directory. The budget tests cover the length limit, which
 * counts UTF-16 units and not bytes. The last test repeats the main checks on a real installation
 * when one is provided.
 */
#include "kelm_runner/runtime/runtime_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "kelm_runner/lib/runtime_base.h"
#include "testing/temp_dir.h"

namespace kelm_runner::runtime {
namespace {

namespace fs = std::filesystem;
using kelm::testing::entry_names;
using kelm::testing::slurp;

// A game root with every kind of entry the layer treats differently.
fs::path build_fixture_game(const kelm::testing::TempDir& dir) {
  // GFX, Fonts and EU4-Unicode are spelled with capitals while the layer uses lower-case names, so
  // the mirror test fails if these names are matched by exact case.
  const fs::path game = dir / "game";
  dir.write("game/eu4.exe", "exe");
  // A mode that a newly written file would not normally get, so the test can tell that the copy
  // carries the permissions over.
  fs::permissions(game / "eu4.exe", fs::perms(0750));
  // This text and the one in userdir.txt differ from what the layer must write, so a plain copy of
  // either file would be noticed.
  dir.write("game/steam_appid.txt", "1");
  dir.write("game/userdir.txt", "C:/players/own");
  dir.write("game/console_history.txt", "history");
  dir.write("game/D3D9.dll", "proxy");
  dir.write("game/Plugins/p.dll", "plugin");
  dir.write("game/common/a/b.txt", "b");
  // Sixteen characters outside the BMP: 32 UTF-16 units, 64 bytes.
  std::string wide;
  for (int i = 0; i < 16; ++i) wide += "\xF0\x9F\x98\x80";
  // The deepest path of the fixture: 4 units for "map/", 32 for the wide characters and 4 for
  // ".txt" make 40. Counted in bytes it would be 72.
  dir.write("game/map/" + wide + ".txt", "wide");
  dir.write("game/GFX/top.txt", "top");
  dir.write("game/GFX/interface/i.dds", "dds");
  dir.write("game/GFX/Fonts/vic.fnt", "font");
  dir.write("game/GFX/Fonts/extra/e.fnt", "extra");
  dir.write("game/GFX/Fonts/EU4-Unicode/u.fnt", "unicode");
  return game;
}

// Compares the stored link text without resolving it, so the target must be spelled exactly as the
// layer wrote it; the callers therefore pass canonical paths. The first condition also guards
// read_symlink, which throws on anything that is not a link.
bool is_link_to(const fs::path& link, const fs::path& target) {
  return fs::is_symlink(fs::symlink_status(link)) && fs::read_symlink(link) == target;
}

TEST(RuntimeLayer, MirrorsTheGameRootAndAddsTheStartFiles) {
  kelm::testing::TempDir dir;
  const fs::path game = build_fixture_game(dir);
  const fs::path canonical_game = fs::canonical(game);
  const fs::path base = dir / "kelm-rt";

  // The run id shows that letters, digits, an underscore and a hyphen are accepted.
  auto layer = RuntimeLayer::prepare(game, base, "run_1-A");
  ASSERT_TRUE(layer) << layer.error().display();
  const fs::path root = layer->root();
  // The base does not exist until prepare has made it, so canonical can only be called on it from
  // here on.
  EXPECT_EQ(root, fs::canonical(base) / "run_1-A");
  // The mask drops set-id and sticky bits, leaving the plain 0700 that a private base needs.
  EXPECT_EQ(fs::status(base).permissions() & fs::perms::all, fs::perms::owner_all);

  // D3D9.dll, Plugins and console_history.txt of the game are left out, GFX appears as "gfx", and
  // the marker "kelm-runtime" is added.
  EXPECT_EQ(entry_names(root), (std::vector<std::string>{"common", "eu4.exe", "gfx", "kelm-runtime", "map",
                                                         "steam_appid.txt", "userdir.txt"}));
  EXPECT_EQ(slurp(root / "kelm-runtime"), "1\n");
  EXPECT_TRUE(is_link_to(root / "common", canonical_game / "common"));
  EXPECT_TRUE(is_link_to(root / "map", canonical_game / "map"));
  // symlink_status is needed here: status would follow a link to the game's file and pass as well,
  // although the layer must hold a copy.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "eu4.exe")));
  EXPECT_EQ(slurp(root / "eu4.exe"), "exe");
  EXPECT_EQ(fs::status(root / "eu4.exe").permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_EQ(slurp(root / "steam_appid.txt"), "236850");
  EXPECT_EQ(slurp(root / "userdir.txt"), "");

  // "gfx" is rebuilt as real directories, with the layer's own empty "eu4-unicode".
  EXPECT_EQ(entry_names(root / "gfx"), (std::vector<std::string>{"fonts", "interface", "top.txt"}));
  EXPECT_TRUE(is_link_to(root / "gfx" / "interface", canonical_game / "GFX" / "interface"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "gfx" / "top.txt")));
  EXPECT_EQ(entry_names(root / "gfx" / "fonts"), (std::vector<std::string>{"eu4-unicode", "extra", "vic.fnt"}));
  EXPECT_TRUE(is_link_to(root / "gfx" / "fonts" / "extra", canonical_game / "GFX" / "Fonts" / "extra"));
  EXPECT_EQ(slurp(root / "gfx" / "fonts" / "vic.fnt"), "font");
  // The game's own EU4-Unicode holds u.fnt, so an empty real directory here proves that it was
  // neither linked nor copied.
  const fs::path unicode = root / "gfx" / "fonts" / "eu4-unicode";
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(unicode)));
  EXPECT_TRUE(fs::is_empty(unicode));

  // "map/" and 32 units; the whole "gfx" tree counts, "eu4-unicode" included (27 units).
  EXPECT_EQ(layer->deepest_relative(), 40u);
  EXPECT_EQ(RuntimeLayer::budget_error(*layer), std::nullopt);
}

TEST(RuntimeLayer, GameWithoutGfxStillGetsTheUnicodeFontDirectory) {
  kelm::testing::TempDir dir;
  dir.write("game/eu4.exe", "exe");
  auto layer = RuntimeLayer::prepare(dir / "game", dir / "kelm-rt", "run");
  ASSERT_TRUE(layer) << layer.error().display();
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(layer->root() / "gfx" / "fonts" / "eu4-unicode")));
  // Only "eu4.exe" counts, with 7 units. The directory gfx/fonts/eu4-unicode that the layer adds
  // itself would be 21 and does not enter the measure.
  EXPECT_EQ(layer->deepest_relative(), 7u);
}

TEST(RuntimeLayer, ReleaseRemovesTheLayerAndLeavesTheGameAlone) {
  kelm::testing::TempDir dir;
  const fs::path game = build_fixture_game(dir);
  fs::path root;
  {
    auto layer = RuntimeLayer::prepare(game, dir / "kelm-rt", "run");
    ASSERT_TRUE(layer) << layer.error().display();
    root = layer->root();
    // At the end of the block `moved` is destroyed first and removes the directory, then the
    // emptied `layer` is destroyed and must do nothing. The check below runs while both exist, so
    // it shows that the move itself removes nothing.
    RuntimeLayer moved = std::move(*layer);  // the moved-from layer must not remove anything
    EXPECT_TRUE(fs::exists(root / "kelm-runtime"));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_TRUE(fs::is_directory(dir / "kelm-rt"));
  // b.txt, i.dds and e.fnt were reachable through directory links in the layer, so their survival
  // shows that the removal deletes links and does not descend into them.
  EXPECT_EQ(slurp(game / "common" / "a" / "b.txt"), "b");
  EXPECT_EQ(slurp(game / "GFX" / "interface" / "i.dds"), "dds");
  EXPECT_EQ(slurp(game / "GFX" / "Fonts" / "extra" / "e.fnt"), "extra");
  EXPECT_EQ(slurp(game / "eu4.exe"), "exe");
  EXPECT_EQ(entry_names(game), (std::vector<std::string>{"D3D9.dll", "GFX", "Plugins", "common", "console_history.txt",
                                                         "eu4.exe", "map", "steam_appid.txt", "userdir.txt"}));
}

struct RefusalCase {
  std::string name;
  std::function<void(const kelm::testing::TempDir&)> build;  // game at "game", base at "kelm-rt"
  std::string run_id;
  // An empty function means that only the refusal is checked and not its text. It receives the
  // directory because the expected paths are known only at run time.
  std::function<std::string(const kelm::testing::TempDir&)> message;
};

std::string fixed_message(const char* text) { return text; }

std::string private_base_message(const kelm::testing::TempDir& d) {
  return "runtime base " + (d / "kelm-rt").string() + " must be a private directory of the current user";
}

TEST(RuntimeLayer, RefusalsLeaveNoLayer) {
  const auto game_only = [](const kelm::testing::TempDir& d) { d.write("game/eu4.exe", "exe"); };
  const RefusalCase cases[] = {
      {"empty run id", game_only, "", [](auto&) { return fixed_message("invalid runtime run id"); }},
      {"blank in run id", game_only, "a b", [](auto&) { return fixed_message("invalid runtime run id"); }},
      {"slash in run id", game_only, "a/b", [](auto&) { return fixed_message("invalid runtime run id"); }},
      {"link three levels down",
       [](const kelm::testing::TempDir& d) {
         // The layer links "common" as a whole, so this link is found only if the scan goes down
         // through the directories behind such a link.
         d.write("game/common/a/b/real.txt", "x");
         fs::create_symlink(d / "game/common/a/b/real.txt", d / "game/common/a/b/link.txt");
       },
       "run",
       [](const kelm::testing::TempDir& d) {
         return "source game entry cannot be linked: " + (fs::canonical(d / "game") / "common/a/b/link.txt").string();
       }},
      {"link in the game root",
       [](const kelm::testing::TempDir& d) {
         // console_history.txt is a name the layer leaves out anyway, yet a link under that name
         // must still be refused.
         d.write("game/userdir.txt", "");
         fs::create_symlink(d / "game/userdir.txt", d / "game/console_history.txt");
       },
       "run",
       [](const kelm::testing::TempDir& d) {
         return "source game entry cannot be linked: " + (fs::canonical(d / "game") / "console_history.txt").string();
       }},
      // Copied like any file, after which the layer's font directory cannot be made.
      {"file named gfx leaves no room for the font directory",
       [](const kelm::testing::TempDir& d) { d.write("game/gfx", "not a directory"); }, "run", nullptr},
      {"group-writable base",
       [](const kelm::testing::TempDir& d) {
         d.write("game/eu4.exe", "");
         fs::create_directory(d / "kelm-rt");
         // Set in a separate step because create_directory is subject to the umask, which could
         // take the group's write bit away.
         fs::permissions(d / "kelm-rt", fs::perms(0770));
       },
       "run", private_base_message},
      {"linked base",
       [](const kelm::testing::TempDir& d) {
         d.write("game/eu4.exe", "");
         fs::create_directory(d / "private");
         // The target is itself a private directory, so the refusal can only come from the base
         // being a link.
         fs::permissions(d / "private", fs::perms(0700));
         fs::create_directory_symlink(d / "private", d / "kelm-rt");
       },
       "run", private_base_message},
  };
  for (const RefusalCase& c : cases) {
    // A new directory for each case, so that nothing left by one case can affect the next.
    kelm::testing::TempDir dir;
    c.build(dir);
    auto layer = RuntimeLayer::prepare(dir / "game", dir / "kelm-rt", c.run_id);
    ASSERT_FALSE(layer) << c.name;
    if (c.message) {
      EXPECT_EQ(layer.error().display(), c.message(dir)) << c.name;
    }
    const fs::path base = dir / "kelm-rt";
    // Depending on the case the base may be missing or be a link, and only a real directory is
    // looked into here. The target of the linked base is checked separately below.
    if (fs::is_directory(fs::symlink_status(base))) {
      EXPECT_TRUE(fs::is_empty(base)) << c.name;
    }
    if (fs::is_directory(dir / "private")) {
      EXPECT_TRUE(fs::is_empty(dir / "private")) << c.name;
    }
  }
}

TEST(RuntimeLayer, BaseInsideTheGameIsRefused) {
  kelm::testing::TempDir dir;
  dir.write("game/eu4.exe", "exe");
  // The second path is not inside the game: it names "kelm-rt" beside it by way of a directory
  // "other" that the test does not create. It must be refused too.
  for (const fs::path& base : {dir / "game" / "kelm-rt", dir / "other" / ".." / "kelm-rt"}) {
    auto layer = RuntimeLayer::prepare(dir / "game", base, "run");
    ASSERT_FALSE(layer) << base;
    EXPECT_FALSE(fs::exists(base)) << base;
  }
  EXPECT_EQ(RuntimeLayer::prepare(dir / "game", dir / "game" / "rt", "run").error().display(),
            "writable paths must be outside the game installation");
}

// `first` stays alive throughout, so its directory is still in place when the second prepare runs.
// The failing call must report that the entry exists and, when it cleans up, must not take away
// the directory it did not make.
TEST(RuntimeLayer, SameRunIdTwiceFailsAndKeepsTheFirstLayer) {
  kelm::testing::TempDir dir;
  dir.write("game/eu4.exe", "exe");
  auto first = RuntimeLayer::prepare(dir / "game", dir / "kelm-rt", "run");
  ASSERT_TRUE(first) << first.error().display();
  auto second = RuntimeLayer::prepare(dir / "game", dir / "kelm-rt", "run");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().fs_error() && second.error().fs_error()->already_exists()) << second.error().display();
  EXPECT_EQ(slurp(first->root() / "kelm-runtime"), "1\n");
  EXPECT_EQ(slurp(first->root() / "eu4.exe"), "exe");
}

// With a root of 200 units, a deepest path of 58 is accepted and 59 is refused, so the two may add
// up to 258 at most. The wide root has the same 200 units, 1 + 66 * 2 + 67, but 332 bytes; a count
// in bytes would already refuse it at 58.
TEST(RuntimeLayerBudget, RootAndDeepestPathMustStayBelowTheGameLimit) {
  const std::string ascii_root = "/" + std::string(199, 'r');  // 200 units
  std::string wide_root = "/";
  for (int i = 0; i < 66; ++i) wide_root += "\xF0\x9F\x98\x80";  // 1 + 132 units
  wide_root += std::string(67, 'r');                               // 200 units, 332 bytes
  struct BudgetCase {
    const std::string& root;
    std::size_t deepest;
    bool refused;
  };
  const BudgetCase cases[] = {
      {ascii_root, 0, false},
      {ascii_root, 58, false},
      {ascii_root, 59, true},
      {wide_root, 58, false},
      {wide_root, 59, true},
  };
  for (const BudgetCase& c : cases) {
    EXPECT_EQ(path_budget_error(c.root, c.deepest).has_value(), c.refused) << c.root.size() << " " << c.deepest;
  }
  EXPECT_EQ(path_budget_error(ascii_root, 59),
            "runtime layer path " + ascii_root +
                " is too long for the game's files (deepest relative 59 chars); choose a shorter runtime base");
}

TEST(RuntimeLayer, BudgetExceededFailsPreparation) {
  kelm::testing::TempDir dir;
  // "common/" and 250 letters make 257 units, which leaves room for a root of one unit only, so
  // the test does not depend on where the temporary directory lies. The name itself stays below
  // the usual limit of 255 bytes.
  dir.write("game/common/" + std::string(250, 'n'), "");
  auto layer = RuntimeLayer::prepare(dir / "game", dir / "kelm-rt", "run");
  ASSERT_FALSE(layer);
  EXPECT_TRUE(layer.error().display().starts_with("runtime layer path " + (fs::canonical(dir / "kelm-rt") / "run").string() +
                                                  " is too long for the game's files (deepest relative 257 chars)"))
      << layer.error().display();
  // The failed preparation must also leave no "run" directory behind.
  EXPECT_TRUE(fs::is_empty(dir / "kelm-rt"));
}

// Names and sizes of every entry under `dir`, links not followed.
std::map<std::string, std::uintmax_t> inventory_of(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Relative keys make two inventories comparable. Whatever is not a regular file is entered as
    // 0, since file_size has no portable result for a directory.
    entries[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? e.file_size() : 0;
  }
  return entries;
}

TEST(RuntimeLayerRealInputs, LayerOverTheBaseGame) {
  const char* realdata = std::getenv("KELM_REALDATA");
  // Without the variable or the expected directory the test is skipped and not failed, so the
  // suite also runs on machines that have no game files.
  if (realdata == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path source = fs::path(realdata) / "eu4-vanilla-1.36";
  if (!fs::is_directory(source)) GTEST_SKIP() << source << " is missing";
  kelm::testing::TempDir dir;
  // Taken before the layer exists and compared after its removal, so it covers both the
  // preparation and the cleanup.
  const auto before = inventory_of(source);
  {
    auto layer = RuntimeLayer::prepare(source, dir / "kelm-rt", "vanilla");
    ASSERT_TRUE(layer) << layer.error().display();
    const fs::path root = layer->root();
    EXPECT_TRUE(is_link_to(root / "common", fs::canonical(source) / "common"));
    EXPECT_TRUE(is_link_to(root / "history", fs::canonical(source) / "history"));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / "gfx")));
    EXPECT_EQ(slurp(root / "launcher-settings.json"), slurp(source / "launcher-settings.json"));
    // Like eu4.exe in the fixture, files in the game root must be copies and not links.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "trigger_profile.txt")));
    EXPECT_FALSE(fs::exists(root / "console_history.txt"));
    EXPECT_GT(layer->deepest_relative(), 20u);
    // The exact depth depends on the installation, so the test only sets a lower bound and prints
    // the value.
    std::cout << "deepest relative path of the base game: " << layer->deepest_relative() << " units\n";
  }
  EXPECT_TRUE(fs::is_empty(dir / "kelm-rt"));
  EXPECT_EQ(inventory_of(source), before);
}

}  // namespace
}  // namespace kelm_runner::runtime

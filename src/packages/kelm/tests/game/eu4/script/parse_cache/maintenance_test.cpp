/*
 * Checks where cache entries are stored, how their keys are formed, and how listing, garbage
 * collection, purging by age and cleaning treat the files on disk. Each maintenance test that
 * needs files fills a temporary directory with ones of chosen size and modification time, runs an
 * operation and looks at what is left. Two roots matter: `parse`, with a directory per version,
 * and the older `parse_cache`. The expected paths contain the current version, so they must change
 * along with it.
 */
#include "kelm/game/eu4/script/parse_cache/maintenance.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parse_cache/layout.h"
#include "kelm/platform/hash/sha256.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::script::parse_cache {
namespace {
namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement. The time has to be set after
// that, because writing the contents would update it again.
void write_file(const fs::path& p, std::size_t size, std::time_t mtime) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// Sorting makes the result independent of directory order. A missing root gives an empty list,
// where the iterator would throw.
std::vector<std::string> relative_files(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ParseCacheLayout, TagsAndKeys) {
  EXPECT_EQ(parser_tag("x/a.txt"), "clausewitz");
  EXPECT_EQ(parser_tag("y/b.gui"), "clausewitz");
  for (const char* lua : {"common/defines/00_defines.lua", "z/c.LUA", "Lua.Lua"}) EXPECT_EQ(parser_tag(lua), "lua") << lua;
  // Only a real `.lua` extension selects the Lua tag, in either letter case. A bare `lua`, a
  // longer extension, a directory of that name and a name that is nothing but `.lua` do not.
  for (const char* other : {"lua", "a.luac", "lua/x.txt", ".lua"}) EXPECT_EQ(parser_tag(other), "clausewitz") << other;

  // The empty file's key is the digest of: length 10, "clausewitz", length 0, then the scorer's
  // identity with its length.
  std::vector<std::uint8_t> framed{10, 0, 0, 0, 0, 0, 0, 0};
  for (char c : std::string_view("clausewitz")) framed.push_back(static_cast<std::uint8_t>(c));
  // Growing from 18 to 26 bytes appends the eight zeros of the empty content's length. The 7 and
  // the growth to 34 then write the length of "uniform".
  framed.resize(26, 0);
  framed.push_back(7);
  framed.resize(34, 0);
  for (char c : std::string_view("uniform")) framed.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(parse_cache_key("clausewitz", {}, "uniform"), platform::hash::sha256_hex(framed));
  EXPECT_NE(parse_cache_key("clausewitz", {}), parse_cache_key("clausewitz", {}, kUniformScorerIdentity))
      << "an entry keyed under another scorer is never found";

  const std::array<std::uint8_t, 3> bytes{'a', '=', 'b'};
  // The tag is part of the digest, so equal bytes parsed under two syntaxes do not share an entry.
  EXPECT_NE(parse_cache_key("clausewitz", bytes), parse_cache_key("lua", bytes));
  EXPECT_EQ(parse_cache_key("clausewitz", bytes).size(), 64u);
}

TEST(ParseCacheLayout, EntryPathFansOutByTheKey) {
  const std::string key = "3fa9" + std::string(60, '0');
  EXPECT_EQ(parser_cache_root("/c"), fs::path("/c/parse/v0.0.21"));
  // The first two pairs of key characters become directories, and the file name still holds the
  // full key.
  EXPECT_EQ(entry_path(parser_cache_root("/c"), key), fs::path("/c/parse/v0.0.21/3f/a9/" + key + ".bin"));
}

// A cache that was never created is no error: the operations succeed and report nothing done.
TEST(ParseCacheMaintenance, NoCacheDirectory) {
  testing::TempDir tmp;
  EXPECT_TRUE(list_entries(tmp.path()).empty());
  EXPECT_TRUE(cache_clean(tmp.path()).has_value());
  EXPECT_EQ(purge_older_than(tmp.path(), 0).value(), 0u);
  EXPECT_EQ(gc_with_cap(tmp.path(), 0), ParseCacheGcReport{});
}

TEST(ParseCacheMaintenance, ListsEveryFileOfBothRootsOldestFirst) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  write_file(root / "parse/v0.0.21/ab/cd/b.bin", 3, 2000);
  // Has the same time as `b.bin` but is written after it. It is still listed first, so ties are
  // settled by name and not by creation order.
  write_file(root / "parse/v0.0.21/ab/cd/a.bin", 3, 2000);
  write_file(root / "parse/v0.0.20/ee/ff/old.bin", 1, 1000);
  write_file(root / "parse_cache/legacy.bin", 1, 500);
  write_file(root / "parse/v0.0.21/ab/cd/x.bin.1.2.tmp", 1, 3000);
  // The byte 0xFF cannot occur in UTF-8 text, so this file is listed as `<unknown>` instead of
  // being left out.
  write_file(root / "parse/v0.0.21/ab/cd/bad\xFF", 1, 4000);
  std::vector<std::string> keys;
  for (const auto& e : list_entries(root)) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"legacy.bin", "old.bin", "a.bin", "b.bin", "x.bin.1.2.tmp", "<unknown>"}));

  const auto files = collect_files(root);
  const auto current = std::count_if(files.begin(), files.end(), [](const ParseCacheFile& f) { return f.current; });
  // The four files below the current version count, including the temporary file and the one with
  // the unreadable name.
  EXPECT_EQ(current, 4);
}

// With a cap of 100, both files outside the current version go first, although they have the
// latest times. Then files are taken from newest to oldest: 60 fits, 50 would make 110 and is
// removed, 30 makes 90 and stays. A file that does not fit does not end the search, so an older,
// smaller one can survive.
TEST(ParseCacheMaintenance, GcRemovesOldGenerationsAndKeepsTheNewestThatFit) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  write_file(root / "parse/v0.0.21/aa/aa/newest.bin", 60, 3000);
  write_file(root / "parse/v0.0.21/bb/bb/middle.bin", 50, 2000);
  write_file(root / "parse/v0.0.21/cc/cc/oldest.bin", 30, 1000);
  write_file(root / "parse/v0.0.20/dd/dd/gen.bin", 5, 9000);
  write_file(root / "parse_cache/ee/legacy.bin", 5, 9000);

  const auto report = gc_with_cap(root, 100);
  // Five files before, two after, three removed, 150 bytes before and 90 after.
  EXPECT_EQ(report, (ParseCacheGcReport{5, 2, 3, 150, 90}));
  EXPECT_EQ(relative_files(root), (std::vector<std::string>{"parse/v0.0.21/aa/aa/newest.bin", "parse/v0.0.21/cc/cc/oldest.bin"}));
  EXPECT_FALSE(fs::exists(root / "parse/v0.0.20"));
  EXPECT_FALSE(fs::exists(root / "parse/v0.0.21/bb"));
  EXPECT_TRUE(fs::is_directory(root / "parse_cache")) << "the roots themselves stay";

  // A cap of zero removes the remaining two files and the directories they leave empty, up to but
  // not including the root.
  const auto all = gc_with_cap(root, 0);
  EXPECT_EQ(all.entries_after, 0u);
  EXPECT_EQ(all.removed, 2u);
  EXPECT_TRUE(fs::is_directory(root / "parse"));
  EXPECT_TRUE(fs::is_empty(root / "parse"));
}

TEST(ParseCacheMaintenance, PurgeByAgeAcrossGenerations) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  // The purge takes an age in days and no reference time, so the file times must be relative to
  // the real clock. Forty days of 86400 seconds lie well beyond the limit of 30.
  const std::time_t now = std::time(nullptr);
  write_file(root / "parse/v0.0.21/aa/aa/fresh.bin", 1, now);
  write_file(root / "parse/v0.0.20/aa/aa/stale.bin", 1, now - 40 * 86400);
  write_file(root / "parse_cache/stale.bin", 1, now - 40 * 86400);
  EXPECT_EQ(purge_older_than(root, 30).value(), 2u);
  EXPECT_EQ(relative_files(root), std::vector<std::string>{"parse/v0.0.21/aa/aa/fresh.bin"});
  EXPECT_FALSE(fs::exists(root / "parse/v0.0.20"));
}

TEST(ParseCacheMaintenance, CleanRemovesBothRootsOnly) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  write_file(root / "parse/v0.0.21/aa/aa/x.bin", 1, 1000);
  write_file(root / "parse_cache/y.bin", 1, 1000);
  // Stands beside the two roots and must survive, since cleaning may only touch those and not the
  // whole directory it is given.
  write_file(root / "mods/z.msnap", 1, 1000);
  ASSERT_TRUE(cache_clean(root).has_value());
  EXPECT_EQ(relative_files(root), std::vector<std::string>{"mods/z.msnap"});
  EXPECT_FALSE(fs::exists(root / "parse"));
}

TEST(ParseCacheMaintenance, DestructiveOperationsRefuseAnEmptyOrRelativeRoot) {
  for (const char* root : {"", "relative"}) {
    EXPECT_FALSE(cache_clean(root).has_value()) << root;
    EXPECT_FALSE(purge_older_than(root, 0).has_value()) << root;
    // The report has no way to carry an error, so a refusal shows only as nothing removed.
    EXPECT_EQ(gc_with_cap(root, 0).removed, 0u) << root;
  }
}

TEST(ParseCacheMaintenance, PruningDoesNotFollowLinks) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  // An empty directory outside the cache, reachable through the link. Pruning that followed the
  // link would delete it.
  fs::create_directories(root / "outside/empty");
  fs::create_directories(root / "parse");
  fs::create_directory_symlink(root / "outside", root / "parse/link");
  write_file(root / "outside/f.bin", 1, 1000);
  // With a cap of zero, anything counted as a cache file would be removed, so a zero count shows
  // that the file behind the link was not collected.
  const auto report = gc_with_cap(root, 0);
  EXPECT_EQ(report.removed, 0u);
  EXPECT_TRUE(fs::exists(root / "outside/empty"));
  EXPECT_TRUE(fs::exists(root / "outside/f.bin"));
}

}  // namespace
}  // namespace kelm::game::eu4::script::parse_cache

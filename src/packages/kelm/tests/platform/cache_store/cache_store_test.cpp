/*
 * Exercises a file cache on disk: finding its root and byte cap from the environment, naming
 * version directories, replacing files atomically, and listing, purging, evicting and clearing
 * layers. TempDir and EnvVar undo their changes when they go out of scope, so tests do not see
 * each other's files or settings. The write_file helper sets size and modification time, because
 * eviction goes by both and purging by age. The layer tests then compare the returned counts with
 * what is left on disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kelm/platform/cache_store/atomic_write.h"
#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/platform/cache_store/generation/generation.h"
#include "kelm/platform/cache_store/layer/file_cache_layer.h"
#include "kelm/platform/cache_store/prune.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/semver/semver.h"
#include "testing/build_paths.h"

namespace kelm::platform::cache_store {
namespace {
namespace fs = std::filesystem;
using layer::FileCacheLayer;

// Owns a new directory and deletes it with its content at the end of the scope. Keep it as a local
// and do not copy it, since a dying copy would delete the directory too.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kelm-cache-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable string.
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code, remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Sets or unsets an environment variable for one test and restores it afterwards.
struct EnvVar {
  std::string name;
  // Empty when the variable was not set, which the destructor restores by unsetting it again.
  std::optional<std::string> saved;
  EnvVar(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    // Copied before setenv runs, because the pointer from getenv may become invalid once the
    // variable changes.
    if (const char* old = std::getenv(name.c_str())) saved = old;
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ~EnvVar() {
    if (saved)
      ::setenv(name.c_str(), saved->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

void write_file(const fs::path& p, std::size_t size, std::time_t mtime) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of this statement, before the time is set; a later
  // flush would replace the chosen modification time.
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::vector<std::string> keys(const std::vector<layer::CacheEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.key);
  return out;
}

std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> out;
  // The directory iterator would throw on a missing directory, and tests call this after removals.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  // Directory iteration has no defined order, so the names are sorted before tests compare them.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CacheRoot, EnvironmentRootIsTakenUnchanged) {
  for (const char* value : {"relative/cache", "", "/abs/cache"}) {
    EnvVar root("KELM_CACHE_ROOT", value);
    EXPECT_EQ(default_kelm_cache_dir(), fs::path(value)) << value;
  }
}

TEST(CacheRoot, UnsetRootIsThePlatformCacheDirJoinedWithKelmAndCreated) {
  TempDir tmp;
  EnvVar root("KELM_CACHE_ROOT", std::nullopt);
  // On this platform XDG_CACHE_HOME names the user's cache directory, so pointing it into tmp
  // keeps the real one untouched.
  EnvVar xdg("XDG_CACHE_HOME", (tmp.path / "xdg").string());
  const fs::path dir = default_kelm_cache_dir();
  EXPECT_EQ(dir, tmp.path / "xdg" / "kelm");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir)) << "the probe file is removed again";
}

TEST(CacheRoot, UnusableCacheDirFallsBackToTheBuildTree) {
  EnvVar root("KELM_CACHE_ROOT", std::nullopt);
  EnvVar xdg("XDG_CACHE_HOME", std::nullopt);
  // No directory can be created under /proc, not even by root. XDG_CACHE_HOME has to be unset as
  // well, or it would be used instead of HOME.
  EnvVar home("HOME", "/proc/kelm-no-such-home");
  EXPECT_EQ(default_kelm_cache_dir(), kelm::testing::source_dir() / "build" / "kelm-cache");
}

TEST(CacheRoot, ByteCapFromTheEnvironment) {
  // Surrounding white space, Unicode spaces included, and one plus sign are accepted.
  // 18446744073709551615 is 2^64 - 1, the largest cap; one more overflows and gives the default,
  // as do a minus sign, an exponent and a byte that is not UTF-8.
  const std::vector<std::pair<std::optional<std::string>, std::uint64_t>> cases = {
      {std::nullopt, kDefaultCacheCapBytes},
      {" 512 ", 512},
      {"\t512\n", 512},
      {"+512", 512},
      {"\xE2\x80\x83" "512\xC2\xA0", 512},  // em space and no-break space
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"-1", kDefaultCacheCapBytes},
      {"1e9", kDefaultCacheCapBytes},
      {"", kDefaultCacheCapBytes},
      {"+", kDefaultCacheCapBytes},
      {"++1", kDefaultCacheCapBytes},
      {"18446744073709551616", kDefaultCacheCapBytes},
      {"\xFF" "12", kDefaultCacheCapBytes},
  };
  for (const auto& [value, expected] : cases) {
    EnvVar cap("KELM_CACHE_MAX_BYTES", value);
    EXPECT_EQ(cache_cap_bytes(), expected) << (value ? *value : "<unset>");
  }
}

TEST(CacheGeneration, VersionNamespace) {
  EXPECT_EQ(generation::cache_version_namespace("0.0.21").value(), "v0.0.21");
  EXPECT_EQ(generation::cache_version_namespace("1.2.3-rc.1+build.5").value(), "v1.2.3-rc.1+build.5");
  auto bad = generation::cache_version_namespace("1.0");
  ASSERT_FALSE(bad.has_value());
  // The parser's reason is part of the message, so the expected text is built by parsing the same
  // string instead of repeating its wording.
  EXPECT_EQ(bad.error().display(), "cache format version must be SemVer, got 1.0: " +
                                       platform::semver::Version::parse("1.0").error().display());
  EXPECT_EQ(bad.error().code(), std::errc::invalid_argument);
  // Among these, 01.0.0 has a leading zero, 1.0.0- lacks the text its hyphen announces, and v1.0.0
  // already has the prefix that the function adds.
  for (const char* v : {"", "01.0.0", "1.0.0-", "1.0.0+", "v1.0.0", "1.0.0.0", "1..0"})
    EXPECT_FALSE(generation::cache_version_namespace(v).has_value()) << v;

  TempDir tmp;
  EXPECT_EQ(generation::namespace_dir(tmp.path / "diffs", "0.0.21"), tmp.path / "diffs" / "v0.0.21");
  ASSERT_TRUE(generation::create_namespace_dir(tmp.path / "diffs", "0.0.21").has_value());
  EXPECT_TRUE(fs::is_directory(tmp.path / "diffs" / "v0.0.21"));
  EXPECT_FALSE(generation::create_namespace_dir(tmp.path / "diffs", "1.0").has_value());
}

TEST(CacheGenerationDeathTest, InvalidConstantVersionStops) {
  // namespace_dir has no error to return and ends the process on a bad version, unlike
  // create_namespace_dir, which reports it. It therefore suits versions fixed in the code, not
  // ones read from outside.
  EXPECT_DEATH(generation::namespace_dir("/x", "1.0"), "cache format version is valid SemVer");
}

TEST(AtomicWrite, TempNamesKeepTheExtensionAndEndInTmp) {
  const auto pid = static_cast<std::uint32_t>(::getpid());
  EXPECT_EQ(cache_temp_path("/d/entry.bin", 7), fs::path("/d/entry.bin." + std::to_string(pid) + ".7.tmp"));
  // Without an extension the name gets two dots in a row, because the separator is written before
  // the empty extension too.
  EXPECT_EQ(cache_temp_path("/d/entry", 7), fs::path("/d/entry.." + std::to_string(pid) + ".7.tmp"));
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path target = tmp.path / "entry.bin";
  const std::vector<std::uint8_t> first{1, 2, 3}, second{9};
  ASSERT_TRUE(write_atomically(target, first).has_value());
  ASSERT_TRUE(write_atomically(target, second).has_value());
  std::ifstream in(target, std::ios::binary);
  // The second content is shorter, so a single byte 9 shows that nothing of the first three bytes
  // remains.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\x09");
  EXPECT_EQ(files_under(tmp.path), std::vector<std::string>{"entry.bin"});

  // A missing directory is an error and leaves nothing behind.
  auto missing = write_atomically(tmp.path / "absent" / "x.bin", first);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is_not_found());
}

TEST(AtomicWrite, NameClashesAreRetriedABoundedNumberOfTimes) {
  TempDir tmp;
  const fs::path target = tmp.path / "entry.bin";
  // Occupy the next names: the first attempts clash, a later one succeeds.
  std::uint64_t next = platform::fs::next_temp_counter() + 1;
  // Asking for the counter uses up one number, so the next write begins at the returned value plus
  // one. If 10 came back, the names with 11 to 15 are taken and the write succeeds with 16. This
  // needs no other thread to draw numbers meanwhile.
  for (std::uint64_t c = next; c < next + 5; ++c) std::ofstream(cache_temp_path(target, c)) << "stale";
  ASSERT_TRUE(write_atomically(target, std::vector<std::uint8_t>{1}).has_value());
  EXPECT_TRUE(fs::exists(target));

  // Occupy every name the next write may try: it gives up with a clear error.
  next = platform::fs::next_temp_counter() + 1;
  // One stale file for each permitted attempt, so the write runs out of names and must report that
  // instead of searching on.
  for (std::uint64_t c = next; c < next + kMaxTempNameAttempts; ++c) std::ofstream(cache_temp_path(target, c)) << "stale";
  auto clash = write_atomically(target, std::vector<std::uint8_t>{2});
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error().display(),
            fmt::format("no free temporary name beside {} after {} attempts", target.string(), kMaxTempNameAttempts));
}

TEST(AtomicWrite, ConcurrentWritersOfOneTargetLeaveOneCompleteFile) {
  TempDir tmp;
  const fs::path target = tmp.path / "same.bin";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Every thread writes 64 KiB of its own letter, a to h, so a mixture of two writers would
      // show as a second letter in the file.
      const std::vector<std::uint8_t> bytes(64 * 1024, static_cast<std::uint8_t>('a' + t));
      // A failing ASSERT returns from this lambda only; the other threads go on and are still
      // joined.
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_atomically(target, bytes).has_value());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(files_under(tmp.path), std::vector<std::string>{"same.bin"});
  std::ifstream in(target, std::ios::binary);
  const std::string content(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(content.size(), 64u * 1024);
  EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos) << "one writer's bytes only";
}

// A layer whose directory does not exist counts as empty: listing, purging, evicting and clearing
// all succeed.
TEST(FileCacheLayer, MissingDirectoryIsEmpty) {
  TempDir tmp;
  const FileCacheLayer diffs(tmp.path, kCacheLayers[1]);
  EXPECT_TRUE(diffs.list_entries().value().empty());
  EXPECT_EQ(diffs.purge_older_than(0).value(), 0u);
  EXPECT_EQ(diffs.evict_to_byte_cap(0).value(), (layer::EvictionSummary{0, 0}));
  EXPECT_TRUE(diffs.clear().has_value());
}

TEST(FileCacheLayer, ListsOnlyTheLayerExtensionOldestFirst) {
  TempDir tmp;
  const FileCacheLayer diffs(tmp.path, kCacheLayers[1]);
  ASSERT_EQ(diffs.dir(), tmp.path / "diffs");
  // These first three are left out of the listing: the name ends in .tmp, the extension differs in
  // case, or a leading dot makes .bin a name without extension. The symbolic link below is left
  // out too.
  write_file(diffs.dir() / "x.bin.123.0.tmp", 1, 1000);
  write_file(diffs.dir() / "x.BIN", 1, 1000);
  write_file(diffs.dir() / ".bin", 1, 1000);
  write_file(diffs.dir() / "v0.0.21" / "b.bin", 5, 2000);
  write_file(diffs.dir() / "v0.0.20" / "a.bin", 3, 2000);
  write_file(diffs.dir() / "old.bin", 2, 1000);
  fs::create_symlink(diffs.dir() / "old.bin", diffs.dir() / "link.bin");
  const std::string bad_name = "bad\xFF.bin";
  // A name that is not valid UTF-8 still counts as an entry, with the key <unknown>; its time of
  // 500 makes it the oldest.
  write_file(diffs.dir() / bad_name, 1, 500);

  const auto entries = diffs.list_entries().value();
  // a.bin and b.bin have the same time, so the order between them must come from a fixed rule and
  // not from the directory.
  EXPECT_EQ(keys(entries), (std::vector<std::string>{"<unknown>", "old.bin", "a.bin", "b.bin"}));
  EXPECT_EQ(entries[1].layer, "diffs");
  EXPECT_EQ(entries[1].size, 2u);
  EXPECT_EQ(entries[2].path, diffs.dir() / "v0.0.20" / "a.bin");
  EXPECT_EQ(std::chrono::system_clock::to_time_t(entries[1].modified), 1000);
}

TEST(FileCacheLayer, EvictionKeepsTheNewestThatFit) {
  TempDir tmp;
  const FileCacheLayer mods(tmp.path, kCacheLayers[0]);
  write_file(mods.dir() / "n1" / "newest.msnap", 60, 3000);
  write_file(mods.dir() / "n2" / "middle.msnap", 50, 2000);
  write_file(mods.dir() / "n3" / "oldest.msnap", 30, 1000);
  // Goes from newest to oldest: 60 fits into 100, adding 50 would make 110 and is evicted, adding
  // 30 makes 90 and stays. An older small file can thus outlive a newer large one.
  const auto summary = mods.evict_to_byte_cap(100).value();
  EXPECT_EQ(summary, (layer::EvictionSummary{1, 50}));
  EXPECT_EQ(files_under(mods.dir()), (std::vector<std::string>{"n1/newest.msnap", "n3/oldest.msnap"}));
  EXPECT_FALSE(fs::exists(mods.dir() / "n2")) << "the emptied leaf directory is pruned";

  // Cap 0 evicts everything, empty files included; the layer directory goes only once empty.
  write_file(mods.dir() / "empty.msnap", 0, 4000);
  // Three files with 60 + 30 + 0 bytes. empty.msnap lay directly in the layer directory, which
  // makes that directory the parent of an evicted file and so open to removal.
  EXPECT_EQ(mods.evict_to_byte_cap(0).value(), (layer::EvictionSummary{3, 90}));
  EXPECT_FALSE(fs::exists(mods.dir()));
}

TEST(FileCacheLayer, EvictionKeepsLayerDirWhenNotAnEvictedParent) {
  TempDir tmp;
  const FileCacheLayer rules(tmp.path, kCacheLayers[3]);
  write_file(rules.dir() / "v1" / "a.bin", 10, 1000);
  // The evicted file's parent is v1, so only v1 is removed; the layer directory stays although it
  // is now empty.
  EXPECT_EQ(rules.evict_to_byte_cap(0).value(), (layer::EvictionSummary{1, 10}));
  EXPECT_FALSE(fs::exists(rules.dir() / "v1"));
  EXPECT_TRUE(fs::exists(rules.dir()));
}

TEST(FileCacheLayer, PurgeRemovesOldFilesAndEmptiedDirectories) {
  TempDir tmp;
  const FileCacheLayer base(tmp.path, kCacheLayers[2]);
  const std::time_t now = std::time(nullptr);
  write_file(base.dir() / "v0.0.21" / "fresh.bin", 1, now);
  // 86400 is the number of seconds in a day, so this file is ten days old against the limit of
  // five.
  write_file(base.dir() / "v0.0.20" / "stale.bin", 1, now - 10 * 86400);
  EXPECT_EQ(base.purge_older_than(5).value(), 1u);
  EXPECT_EQ(files_under(base.dir()), std::vector<std::string>{"v0.0.21/fresh.bin"});
  EXPECT_FALSE(fs::exists(base.dir() / "v0.0.20"));
  // About 11.8 million years, more than a 64-bit count of nanoseconds can hold. The cutoff must
  // not wrap round and make fresh files look old.
  EXPECT_EQ(base.purge_older_than(std::numeric_limits<std::uint32_t>::max()).value(), 0u);
  // A limit of 0 days takes even the file dated to this moment.
  EXPECT_EQ(base.purge_older_than(0).value(), 1u);
  EXPECT_FALSE(fs::exists(base.dir())) << "an emptied layer directory disappears after a purge";
}

TEST(FileCacheLayer, ClearRemovesTheLayerWithItsLeftovers) {
  TempDir tmp;
  const FileCacheLayer diffs(tmp.path, kCacheLayers[1]);
  // Leftover temporary files do not show up in the listing; clear takes them along because it
  // removes the whole directory. The timings directory beside it belongs to no part of this layer
  // and must survive.
  write_file(diffs.dir() / "v1" / "x.bin.1.2.tmp", 1, 1000);
  write_file(tmp.path / "timings" / "merge-timings.jsonl", 1, 1000);
  ASSERT_TRUE(diffs.clear().has_value());
  EXPECT_FALSE(fs::exists(diffs.dir()));
  EXPECT_TRUE(fs::exists(tmp.path / "timings" / "merge-timings.jsonl"));
}

TEST(FileCacheLayer, DestructiveOperationsRefuseAnEmptyOrRelativeRoot) {
  // A relative root would depend on the current directory, so deleting below it could hit files
  // that have nothing to do with the cache.
  for (const char* root : {"", "relative"}) {
    const FileCacheLayer diffs(root, kCacheLayers[1]);
    auto c = diffs.clear();
    ASSERT_FALSE(c.has_value()) << root;
    EXPECT_EQ(c.error().kind(), CacheError::Kind::Message);
    EXPECT_FALSE(diffs.purge_older_than(0).has_value());
    EXPECT_FALSE(diffs.evict_to_byte_cap(0).has_value());
    EXPECT_TRUE(diffs.list_entries().has_value()) << "listing is harmless";
  }
}

TEST(PruneEmptyDirs, RemovesEmptyTreesButNotFilesOrLinkTargets) {
  TempDir tmp;
  const fs::path start = tmp.path / "start";
  // None of these three holds a file, so c goes first, which empties b and then a.
  fs::create_directories(start / "a" / "b" / "c");
  write_file(start / "keep" / "f.bin", 1, 1000);
  fs::create_directories(tmp.path / "outside" / "empty");
  // The link leads to a directory with an empty child; following it would delete outside/empty.
  fs::create_directory_symlink(tmp.path / "outside", start / "link");
  prune_empty_dirs(start);
  EXPECT_FALSE(fs::exists(start / "a"));
  EXPECT_TRUE(fs::exists(start / "keep" / "f.bin"));
  EXPECT_TRUE(fs::exists(tmp.path / "outside" / "empty")) << "links are not followed";
  // A missing start directory is simply nothing to do; an exception here would fail the test.
  prune_empty_dirs(tmp.path / "does-not-exist");
}

}  // namespace
}  // namespace kelm::platform::cache_store

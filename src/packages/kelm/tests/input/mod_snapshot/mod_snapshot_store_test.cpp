#include "kelm/input/mod_snapshot/store/mod_snapshot_store.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kelm/input/mod_snapshot/store/gzip_stream.h"
#include "kelm/input/mod_snapshot/store/snapshot_limits.h"
#include "kelm/input/mod_snapshot/store/stored_records.h"
#include "kelm/platform/fs/atomic_write.h"
#include "snapshot_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::input::mod_snapshot::store {
namespace {

using kelm::testing::TempDir;

const std::string kKey(64, 'c');
constexpr std::string_view kVersion = "0.0.2-rules-v0.0.21-test";
constexpr std::string_view kGame = "eu4";

std::string gzip(std::string_view bytes) {
  std::string out(compressBound(bytes.size()) + 64, '\0');
  z_stream s{};
  deflateInit2(&s, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string header(std::string_view magic, std::uint64_t declared) {
  std::string h(magic);
  h.append(reinterpret_cast<const char*>(&declared), 8);
  return h;
}

std::string magic() { return std::string(reinterpret_cast<const char*>(kMagic.data()), kMagic.size()); }

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SanitizeFileComponent, KeepsPortableCharactersOnly) {
  EXPECT_EQ(sanitize_file_component("a/b c"), "a_b_c");
  EXPECT_EQ(sanitize_file_component(""), "unknown");
  EXPECT_EQ(sanitize_file_component("\xc3\xa9"), "_");  // one character, one '_'
  EXPECT_EQ(sanitize_file_component("A-z.0_9"), "A-z.0_9");
  ModSnapshotStore store("/d");
  EXPECT_EQ(store.snapshot_path("k/1", "v 2", "eu4"), std::filesystem::path("/d/k_1__cv0.0.21__vv_2__geu4.msnap"));
}

TEST(ModSnapshotStore, RoundTripKeepsEveryTable) {
  TempDir dir;
  ModSnapshotStore store(dir / "mods");
  const CachedModData original = mod_snapshot::fixture::full_cached_mod_data();
  auto [back, outcome] = store.store(kKey, kVersion, kGame, original);
  ASSERT_TRUE(outcome.stored()) << outcome.error();
  EXPECT_EQ(back, original);
  const auto path = store.snapshot_path(kKey, kVersion, kGame);
  EXPECT_EQ(outcome.sizes().compressed_bytes, std::filesystem::file_size(path));

  auto header = store.read_header(kKey, kVersion, kGame);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->file_length, outcome.sizes().compressed_bytes);
  EXPECT_EQ(header->uncompressed_length, outcome.sizes().uncompressed_bytes);

  const auto old_time = std::filesystem::last_write_time(path) - std::chrono::hours(1);
  std::filesystem::last_write_time(path, old_time);
  auto loaded = store.load(kKey, kVersion, kGame);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, original);
  EXPECT_GT(std::filesystem::last_write_time(path), old_time + std::chrono::minutes(59));  // touched by the load

  // Empty data round-trips too.
  auto [empty_back, empty_outcome] = store.store("empty", kVersion, kGame, CachedModData{});
  ASSERT_TRUE(empty_outcome.stored());
  EXPECT_EQ(store.load("empty", kVersion, kGame), CachedModData{});
}

TEST(ModSnapshotStore, AKeyThatSanitisesToTheSameNameIsAMiss) {
  TempDir dir;
  ModSnapshotStore store(dir / "mods");
  ASSERT_TRUE(store.store("a/b", kVersion, kGame, mod_snapshot::fixture::full_cached_mod_data()).second.stored());
  EXPECT_EQ(store.snapshot_path("a/b", kVersion, kGame), store.snapshot_path("a b", kVersion, kGame));
  EXPECT_FALSE(store.load("a b", kVersion, kGame).has_value());
  EXPECT_TRUE(store.load("a/b", kVersion, kGame).has_value());
}

TEST(ModSnapshotStore, RefusesInconsistentDataAndHandsItBack) {
  TempDir dir;
  ModSnapshotStore store(dir / "mods");
  CachedModData miscounted = mod_snapshot::fixture::full_cached_mod_data();
  miscounted.input_identities.pop_back();
  auto [back, outcome] = store.store(kKey, kVersion, kGame, miscounted);
  ASSERT_FALSE(outcome.stored());
  EXPECT_EQ(outcome.error(), "mod snapshot input identity count 2 does not match document count 3");
  EXPECT_EQ(back, miscounted);

  CachedModData twice = mod_snapshot::fixture::full_cached_mod_data();
  twice.inventory_paths.push_back(twice.inventory_paths.back());
  auto [back2, outcome2] = store.store(kKey, kVersion, kGame, twice);
  ASSERT_FALSE(outcome2.stored());
  EXPECT_EQ(outcome2.error(),
            "mod snapshot inventory paths must be strictly sorted and unique: `localisation/a_l_english.yml` follows "
            "`localisation/a_l_english.yml`");
  EXPECT_FALSE(std::filesystem::exists(store.snapshot_path(kKey, kVersion, kGame)));
}

TEST(ModSnapshotStore, TakesTheNextTemporaryNameWhenOneIsTaken) {
  TempDir dir;
  ModSnapshotStore store(dir / "mods");
  const auto target = store.snapshot_path(kKey, kVersion, kGame);
  std::filesystem::create_directories(target.parent_path());
  // The next counter value is the one the store will try first.
  const std::uint64_t next = platform::fs::next_temp_counter() + 1;
  write_file(platform::fs::default_temp_path(target, next), "taken");
  auto [back, outcome] = store.store(kKey, kVersion, kGame, mod_snapshot::fixture::full_cached_mod_data());
  EXPECT_TRUE(outcome.stored()) << outcome.error();
  EXPECT_EQ(kelm::testing::slurp(platform::fs::default_temp_path(target, next)), "taken");
}

TEST(ModSnapshotStore, ConversionFromStoredChecksPaths) {
  struct Case {
    std::vector<std::string> paths;
    std::string message;
  };
  const Case cases[] = {
      {{"common/a\\b.txt"}, "mod snapshot inventory path is invalid: invalid game path `common/a\\b.txt`: "},
      {{"common/../a.txt"}, "mod snapshot inventory path is invalid: invalid game path `common/../a.txt`: the path has a `..` component"},
      {{"common/b.txt", "common/a.txt"}, "mod snapshot inventory paths must be strictly sorted and unique: `common/a.txt` follows `common/b.txt`"},
  };
  for (const Case& c : cases) {
    StoredCachedModData stored;
    stored.inventory_paths = c.paths;
    auto data = std::move(stored).into_cached_mod_data();
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().rfind(c.message, 0), 0u) << data.error();
  }
}

// Hand-made files: every one is a miss, with the reason the load gives.
TEST(ModSnapshotStore, CraftedFilesAreMisses) {
  TempDir dir;
  ModSnapshotStore store(dir / "mods");
  const auto path = store.snapshot_path(kKey, kVersion, kGame);
  ASSERT_TRUE(store.store(kKey, kVersion, kGame, mod_snapshot::fixture::full_cached_mod_data()).second.stored());
  const std::string valid = kelm::testing::slurp(path);
  const std::string payload10 = "0123456789";
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
    bool header_readable;
  };
  const Case cases[] = {
      {"short file", valid.substr(0, 15), "failed to fill whole buffer", false},
      {"wrong magic", header("KELMMOD\x01", 10) + gzip(payload10), "invalid mod snapshot magic", false},
      {"declared past 4 GiB", header(magic(), kDecodeLimit + 1) + gzip(payload10),
       "mod snapshot declares 4294967297 uncompressed bytes, exceeding the 4294967296 byte decode limit", false},
      {"declared exactly 4 GiB", header(magic(), kDecodeLimit) + gzip(payload10),
       "decompressed mod snapshot length mismatch: expected 4294967296, observed 10", true},
      {"more data than declared", header(magic(), 10) + gzip("01234567890"), "decompressed mod snapshot exceeds its declared length", true},
      {"less data than declared", header(magic(), 10) + gzip("012345678"),
       "decompressed mod snapshot length mismatch: expected 10, observed 9", true},
      {"trailing byte", valid + "x", "trailing bytes after mod snapshot gzip stream", true},
      {"not an archive", header(magic(), 10) + gzip(payload10), "invalid archive: ", true},
  };
  for (const Case& c : cases) {
    write_file(path, c.bytes);
    auto loaded = load_snapshot_file(path, kKey, kVersion, kGame);
    ASSERT_FALSE(loaded.has_value()) << c.what;
    EXPECT_EQ(loaded.error().rfind(c.reason, 0), 0u) << c.what << ": " << loaded.error();
    EXPECT_FALSE(store.load(kKey, kVersion, kGame).has_value()) << c.what;
    EXPECT_EQ(store.read_header(kKey, kVersion, kGame).has_value(), c.header_readable) << c.what;
  }
}

// Every truncation and every single-byte change of a small snapshot file is a miss or loads
// data equal to what was stored; none may crash (the sanitizers watch).
TEST(ModSnapshotStore, DamagedFilesAreMissesOrEqual) {
  TempDir dir;
  ModSnapshotStore store(dir / "mods");
  const CachedModData original = mod_snapshot::fixture::full_cached_mod_data();
  ASSERT_TRUE(store.store(kKey, kVersion, kGame, original).second.stored());
  const auto path = store.snapshot_path(kKey, kVersion, kGame);
  const std::string valid = kelm::testing::slurp(path);
  for (std::size_t length = 0; length < valid.size(); ++length) {
    write_file(path, valid.substr(0, length));
    EXPECT_FALSE(store.load(kKey, kVersion, kGame).has_value()) << length;
  }
  const unsigned char values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (unsigned char value : values) {
      std::string bad = valid;
      if (static_cast<unsigned char>(bad[at]) == value) continue;
      bad[at] = static_cast<char>(value);
      write_file(path, bad);
      auto loaded = store.load(kKey, kVersion, kGame);
      if (loaded) {
        EXPECT_EQ(*loaded, original) << at;
      }
    }
  }
}

// The archive itself, changed byte by byte, then packed into a well-formed file: a changed
// value may load as other data, but nothing may read out of bounds.
TEST(ModSnapshotStore, DamagedArchivesAreReadSafely) {
  TempDir dir;
  ModSnapshotStore store(dir / "mods");
  const CachedModData original = mod_snapshot::fixture::full_cached_mod_data();
  ASSERT_TRUE(store.store(kKey, kVersion, kGame, original).second.stored());
  const auto path = store.snapshot_path(kKey, kVersion, kGame);
  const std::string file = kelm::testing::slurp(path);
  std::string archive(file.size() * 20, '\0');
  z_stream s{};
  inflateInit2(&s, 31);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + kHeaderBytes));
  s.avail_in = static_cast<uInt>(file.size() - kHeaderBytes);
  s.next_out = reinterpret_cast<Bytef*>(archive.data());
  s.avail_out = static_cast<uInt>(archive.size());
  ASSERT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  archive.resize(s.total_out);
  inflateEnd(&s);
  for (std::size_t at = 0; at < archive.size(); ++at) {
    for (unsigned char value : {0x00, 0x02, 0x80, 0xFF}) {
      std::string bad = archive;
      if (static_cast<unsigned char>(bad[at]) == value) continue;
      bad[at] = static_cast<char>(value);
      write_file(path, header(magic(), bad.size()) + gzip(bad));
      (void)load_snapshot_file(path, kKey, kVersion, kGame);
    }
  }
}

TEST(ModSnapshotStore, CountingWriterStopsAtItsLimit) {
  platform::archive::VectorSink sink;
  LimitedWriter limited(sink, 10);
  const std::uint8_t bytes[6] = {};
  EXPECT_TRUE(limited.write(bytes).has_value());
  auto refused = limited.write(bytes);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "uncompressed mod snapshot exceeds the 10 byte decode limit");
  EXPECT_EQ(limited.count(), 6u);
}

TEST(ModSnapshotStore, OpenDefaultUsesTheModsLayer) {
  TempDir dir;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", (dir / "cache").string());
  const ModSnapshotStore store = ModSnapshotStore::open_default();
  EXPECT_EQ(store.directory(), dir / "cache" / "mods");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "cache" / "mods"));
}

}  // namespace
}  // namespace kelm::input::mod_snapshot::store

/*
 * Exercises the on-disk cache for two kinds of entry, patch lists and parsed base statements. The
 * key fields determine an entry's file name, and a read gives a value only if the file there
 * decodes and holds exactly the key asked for; otherwise it is a miss. Reads move hit and miss
 * counters that all tests in the process share, so tests compare against a snapshot taken
 * beforehand. The fixture gives each test its own temporary directory, and the case of an unusable
 * cache root runs in a child process because it changes the environment and the log sink.
 */
#include "kelm/merge/address_patch/cache/caches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/logging/log.h"
#include "kelm/merge/address_patch/cache/entry_names.h"
#include "kelm/merge/address_patch/cache/stored_records.h"
#include "merge/address_patch/script_fixture.h"
#include "kelm/platform/cache_store/atomic_write.h"
#include "testing/temp_dir.h"

namespace kelm::merge::address_patch::cache {
namespace {

using game::eu4::base::version::kProgramVersion;
using patch::ClausewitzPatch;
using testing::parse_statements;
using testing::parse_value;

// Longer than the 12 characters that a file name shows, so names contain "aaaaaaaaaaaa".
const std::string kDigest(64, 'a');
const std::string kOtherDigest(64, 'b');
// Has spaces and "=" to be replaced in file names, and at 87 characters it exceeds the 64 that a
// name keeps.
const std::string kMaterial = "parent-relative-v10 key kernel=legacy merge_key=AssignmentKey nested_merge_key=LeafPath";

// Builds a fresh list on each call, so a comparison with a cached value is by content. The three
// patch kinds, with empty and non-empty paths, make the round trip cover different record shapes.
std::vector<ClausewitzPatch> some_patches() {
  return {patch::SetValue{{"a"}, "b", parse_value("1"), parse_value("2")},
          patch::RemoveListItem{{}, "add_core", parse_value("FRA"), patch::ListItemOccurrence{0, 1}},
          patch::Rename{{}, "x", "y"}};
}

// Gives the counts since the snapshot, in the order mod-diff hits, mod-diff misses, base hits,
// base misses. The literals compared with it, such as {1, 2, 1, 1}, follow that order.
CacheCounters delta(const CacheCounters& before) {
  const CacheCounters now = read_cache_counters();
  return {now.mod_diff_hits - before.mod_diff_hits, now.mod_diff_misses - before.mod_diff_misses,
          now.dag_base_hits - before.dag_base_hits, now.dag_base_misses - before.dag_base_misses};
}

// Binary mode keeps the bytes unchanged by newline translation.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// read sees all the bytes.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(CacheNames, Components) {
  // The component is the whole text made fit for a file name, and the prefix is its first 12
  // characters: the 16 characters of the first row give "0123456789ab". Empty text becomes
  // "unknown", so no piece of a name is blank.
  const struct {
    std::string_view text;
    std::string_view component;
    std::string_view prefix;
  } cases[] = {
      {"0123456789abcdef", "0123456789abcdef", "0123456789ab"},
      {"", "unknown", "unknown"},
      {"a b=c", "a_b_c", "a_b_c"},
      {"v1.2-x_y", "v1.2-x_y", "v1.2-x_y"},
      // One "_" per character, not per byte; the prefix counts characters.
      {"d\xc3\xa9j\xe2\x86\x92", "d_j_", "d_j_"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "_____________", "____________"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache_file_component(c.text), c.component) << c.text;
    EXPECT_EQ(cache_file_prefix(c.text), c.prefix) << c.text;
  }
}

TEST(CacheNames, EntryFileNames) {
  const std::filesystem::path dir = "/c";
  const std::string diff =
      mod_diff_entry_path(dir, "common/a.txt", "0123456789abcdef", kDigest, kProgramVersion, kMaterial)
          .filename()
          .string();
  // The pieces are the mod prefix, the digest prefix, the cache version, the program version, the
  // key material and 16 hex digits. The material is cut at 64 characters, which is why it ends in
  // "ne", the start of "nested_merge_key". Both versions are spelled out here, so raising either
  // one means changing these expectations.
  EXPECT_TRUE(std::regex_match(diff, std::regex("0123456789ab__aaaaaaaaaaaa__cv0\\.0\\.21__v0\\.0\\.2__"
                                                "gparent-relative-v10_key_kernel_legacy_merge_key_AssignmentKey_ne"
                                                "__[0-9a-f]{16}\\.bin")))
      << diff;
  const std::string empty_mod =
      mod_diff_entry_path(dir, "common/a.txt", "", kDigest, kProgramVersion, "").filename().string();
  // Both the empty mod and the empty material show as "unknown". The hex digits are left out of
  // the comparison.
  EXPECT_TRUE(empty_mod.starts_with("unknown__aaaaaaaaaaaa__cv0.0.21__v0.0.2__gunknown__")) << empty_mod;
  // A base entry belongs to no mod, so its name starts at the digest prefix.
  const std::string base = dag_base_entry_path(dir, kDigest, "common/a.txt", kProgramVersion, "m").filename().string();
  EXPECT_TRUE(std::regex_match(base, std::regex("aaaaaaaaaaaa__cv0\\.0\\.21__v0\\.0\\.2__gm__[0-9a-f]{16}\\.bin"))) << base;

  // The path fields enter only the digest.
  EXPECT_NE(mod_diff_entry_path(dir, "common/a.txt", "m", kDigest, "v", "g"),
            mod_diff_entry_path(dir, "common/b.txt", "m", kDigest, "v", "g"));
  EXPECT_NE(dag_base_entry_path(dir, kDigest, "common/a.txt", "v", "g"),
            dag_base_entry_path(dir, kDigest, "common/b.txt", "v", "g"));
  // Fields are length-prefixed: moving a character from one field to the next is another key.
  EXPECT_NE(mod_diff_entry_path(dir, "ab", "c", kDigest, "v", "g"), mod_diff_entry_path(dir, "a", "bc", kDigest, "v", "g"));
}

// GoogleTest builds a new fixture for each test, so every one starts with an empty cache. tmp_
// must stay declared before dir_, whose initialiser uses it. Nothing here creates the nested
// directory; the first write has to.
class CacheStore : public ::testing::Test {
 protected:
  kelm::testing::TempDir tmp_;
  std::filesystem::path dir_ = tmp_ / "diffs/v0.0.21";
};

TEST_F(CacheStore, WriteThenReadHitsAndCounts) {
  const auto before = read_cache_counters();
  EXPECT_FALSE(read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial));
  ASSERT_TRUE(write_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial, some_patches()));
  EXPECT_EQ(read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial), some_patches());
  // Any other key field is another entry.
  EXPECT_FALSE(read_mod_diff(dir_, "common/a.txt", "m1", kOtherDigest, kProgramVersion, kMaterial));

  const auto statements = parse_statements("a = { b = 1 } c = \"x\"");
  ASSERT_TRUE(write_dag_base(dir_, kDigest, "common/a.txt", kProgramVersion, kMaterial, statements));
  EXPECT_EQ(read_dag_base(dir_, kDigest, "common/a.txt", kProgramVersion, kMaterial), statements);
  EXPECT_FALSE(read_dag_base(dir_, kDigest, "common/b.txt", kProgramVersion, kMaterial));
  // Mod diffs: one miss before the write, one hit, and one miss for the other digest. Bases: one
  // hit, and one miss for b.txt.
  EXPECT_EQ(delta(before), (CacheCounters{1, 2, 1, 1}));
}

// Key material with the whole key text and policy digest passes 255 bytes; the readable part is
// cut so that the name stays writable.
TEST_F(CacheStore, LongKeyMaterialWritesThenHits) {
  // 87 + 1 + 400 = 488 characters, more than a single file name may hold on common file systems.
  const std::string material = kMaterial + " " + std::string(400, 'k');
  ASSERT_TRUE(write_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, material, some_patches()));
  ASSERT_TRUE(write_dag_base(dir_, kDigest, "common/a.txt", kProgramVersion, material, parse_statements("a = 1")));
  EXPECT_EQ(read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, material), some_patches());
  EXPECT_TRUE(read_dag_base(dir_, kDigest, "common/a.txt", kProgramVersion, material));
  // Materials equal in their first 64 characters still have their own entries.
  const std::string other = kMaterial + " " + std::string(400, 'j');
  // The readable parts of both names are the same after the cut, so only the hex digits, taken
  // over the full material, keep the entries apart.
  EXPECT_FALSE(read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, other));
}

// Entries that are not exactly the key asked for, or are damaged, are misses.
TEST_F(CacheStore, ForeignAndDamagedEntriesMiss) {
  // Built from the same fields as the reads below, so overwriting this file replaces precisely the
  // entry they look up.
  const auto path = mod_diff_entry_path(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial);
  ASSERT_TRUE(write_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial, some_patches()));
  const std::string whole = read_bytes(path);

  // Another cache version, every other field equal.
  const StoredModDiff old{"0.0.20", "common/a.txt", "m1", kDigest, std::string(kProgramVersion), kMaterial,
                          some_patches()};
  // Encoding directly gives bytes for a key that does not fit the file name, which write_mod_diff
  // would have stored under another name.
  const auto old_bytes = encode_stored_mod_diff(old);
  // An entry of another key stored under this name (a name collision).
  StoredModDiff foreign = old;
  // Back to the current version, so the target path is the only field that differs and must cause
  // the miss by itself.
  foreign.cache_version = std::string(kCacheVersion);
  foreign.target_path = "common/b.txt";
  const auto foreign_bytes = encode_stored_mod_diff(foreign);
  const struct {
    std::string_view name;
    std::string bytes;
  } cases[] = {
      {"old cache version", std::string(old_bytes.begin(), old_bytes.end())},
      {"other key", std::string(foreign_bytes.begin(), foreign_bytes.end())},
      {"truncated inside the patches", whole.substr(0, whole.size() - 5)},
      {"empty file", ""},
      {"trailing garbage in a count", whole.substr(0, whole.size() - 1) + std::string(9, '\xff')},
  };
  for (const auto& c : cases) {
    write_bytes(path, c.bytes);
    // A new snapshot per case: a damaged or foreign file has to count as one ordinary miss, with
    // no hit.
    const auto before = read_cache_counters();
    EXPECT_FALSE(read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial)) << c.name;
    EXPECT_EQ(delta(before), (CacheCounters{0, 1, 0, 0})) << c.name;
  }
  // The next write replaces the foreign entry.
  ASSERT_TRUE(write_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial, some_patches()));
  EXPECT_EQ(read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial), some_patches());

  std::filesystem::remove(path);
  // The same key was a hit just before, so reads go to the file each time and keep no copy in
  // memory.
  EXPECT_FALSE(read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial));
}

TEST_F(CacheStore, ConcurrentWritersAndReaderSeeWholeEntries) {
  const auto patches = some_patches();
  std::vector<std::thread> threads;
  // Counts failed writes as well as reads that return anything but the one list all writers store.
  std::atomic<int> torn{0};
  // Three writers replace the same entry 30 times each, 90 writes to one file name, while the
  // reader below runs.
  for (int w = 0; w < 3; ++w)
    threads.emplace_back([&] {
      for (int i = 0; i < 30; ++i)
        if (!write_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial, patches)) ++torn;
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 100; ++i) {
      const auto read = read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial);
      // A miss is not counted, because the reader may run before the first write has finished.
      if (read && *read != patches) ++torn;
    }
  });
  // The threads hold references to these locals, and destroying a thread that is still joinable
  // ends the process, so join comes before the checks.
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(read_mod_diff(dir_, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial), patches);
}

// The sink is a plain function that can capture nothing, so its lines live in this static, created
// on first use.
std::vector<std::string>& warnings() {
  static std::vector<std::string> lines;
  return lines;
}

// Keeps warnings only and appends the fields as name=value, which gives the "cache_dir=...
// cache_version=... error=" text the test below looks for.
void collect_warning(const logging::Event& event) {
  if (event.level != logging::Level::Warn) return;
  std::string line(event.message);
  for (const auto& f : event.fields) line += " " + std::string(f.name) + "=" + f.value;
  warnings().push_back(line);
}

// A cache root that cannot hold directories: opening warns and still names the directory;
// writes report the error (their caller keeps its computed value), reads miss.
TEST_F(CacheStore, UnwritableRootWarnsAndMisses) {
  // In this style the child runs the test binary again up to the exit test instead of continuing
  // from a bare fork, so the lines before EXPECT_EXIT are executed in the child too, with a
  // temporary directory of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A regular file as root makes creating a directory below it fail for any user, which permission
  // bits would not do for a superuser.
  const auto root = tmp_.write("root-is-a-file", "x");
  EXPECT_EXIT(
      {
        ::setenv("KELM_CACHE_ROOT", root.c_str(), 1);
        logging::install_event_sink(&collect_warning);
        const auto diffs = open_diff_cache();
        const auto bases = open_dag_base_cache();
        std::string failures;
        if (diffs != root / "diffs" / "v0.0.21" || bases != root / "dag-base" / "v0.0.21") failures += "dirs; ";
        if (warnings().size() != 2 ||
            !warnings()[0].starts_with("failed to create current mod-diff cache generation cache_dir=" +
                                       (root / "diffs").string() + " cache_version=0.0.21 error=") ||
            !warnings()[1].starts_with("failed to create current DAG-base cache generation cache_dir=" +
                                       (root / "dag-base").string() + " cache_version=0.0.21 error="))
          failures += "warnings; ";
        if (write_mod_diff(diffs, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial, some_patches()))
          failures += "diff write; ";
        if (write_dag_base(bases, kDigest, "common/a.txt", kProgramVersion, kMaterial, {})) failures += "base write; ";
        if (read_mod_diff(diffs, "common/a.txt", "m1", kDigest, kProgramVersion, kMaterial)) failures += "read; ";
        if (!failures.empty()) {
          // Runs in the child, whose stderr GoogleTest shows when the exit code is not the
          // expected 0, so the failed checks can be read there.
          for (const auto& w : warnings()) fprintf(stderr, "%s\n", w.c_str());
          fprintf(stderr, "%s\n", failures.c_str());
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CacheCounters, ResetZeroesAll) {
  // The directory is empty, so the read misses and leaves a counter above zero; without it the
  // reset might have nothing to clear.
  kelm::testing::TempDir tmp;
  (void)read_dag_base(tmp.path(), kDigest, "a", "v", "g");
  reset_cache_counters();
  EXPECT_EQ(read_cache_counters(), CacheCounters{});
}

}  // namespace
}  // namespace kelm::merge::address_patch::cache

/*
 * Checks the cache file that keeps a decoded snapshot, so that later loads can map it instead of
 * decoding the bundle again. The fixture encodes a sample, derives the file's path from the
 * bundle's digest, and loads through a helper that waits for background work, so a test can
 * inspect the file as soon as the load returns. Loaded data is compared with a plain decode of the
 * same bundle. The tests cover first and repeated loads, records left in the mapping, damaged
 * files, a bad bundle and two writers at once.
 */
#include "kelm/game/eu4/base/snapshot/decoded_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"
#include "installed_data_fixture.h"
#include "kelm/logging/log.h"
#include "kelm/model/drop_in_background.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

namespace fs = std::filesystem;

class DecodedFile : public ::testing::Test {
 protected:
  DecodedFile() {
    // The cache root set here and the one passed to decoded_file_path have to agree, or the tests
    // would look for the file in a different place from the one the loads use.
    env_.set("KELM_CACHE_ROOT", cache_.path().string());
    path_ = decoded_file_path(cache_.path(), digest_);
  }
  // A load that decodes the bundle writes the file in the background: waited for here.
  std::expected<BaseAnalysisSnapshot, std::string> load() const {
    auto loaded = decode_with_decoded_file([this] { return bundle_; }, digest_);
    model::wait_for_background_releases();
    return loaded;
  }
  // Decodes the bundle anew without touching the cache file, so a wrong file cannot also spoil the
  // value it is compared with.
  BaseAnalysisSnapshot reference() const { return decode_snapshot_bundle(bundle_).value(); }

  kelm::testing::TempDir cache_;
  kelm::testing::ScopedEnv env_;
  // The digest's initialiser hashes this member, so it must be declared before the digest. A test
  // that changes the bundle must also recompute the digest and the path, in that order.
  testing::Bytes bundle_ = testing::encoded_sample();
  std::string digest_ = sha256_hex(bundle_);
  fs::path path_;
};

testing::Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return testing::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const testing::Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file, lets the callback change the bytes, and writes everything back in place;
// the length changes only if the callback changes it.
void edit_file(const fs::path& path, const std::function<void(testing::Bytes&)>& edit) {
  auto bytes = read_bytes(path);
  edit(bytes);
  write_bytes(path, bytes);
}

// Where section `i` starts, from the header's section table.
std::uint64_t section_offset(const testing::Bytes& bytes, std::size_t i) {
  std::uint64_t offset = 0;
  // The table starts 80 bytes in and has 24 bytes per section, with the offset in the first eight.
  // For section 2 that means reading at 80 + 48 = 128. The copy takes the number in the machine's
  // own byte order.
  std::memcpy(&offset, bytes.data() + 16 + 64 + i * 24, 8);
  return offset;
}

// Counted by the sink that the child process installs, so it starts from zero for each damage
// case. The child returns the count as its exit code, with 100 for a failed or wrong load, a code
// no case expects. It is atomic because the file is written in the background, where a warning may
// come from another thread.
std::atomic<int> warnings{0};

void count_warnings(logging::Level level, std::string_view, std::string_view) {
  if (level == logging::Level::Warn) ++warnings;
}

TEST_F(DecodedFile, TheFirstLoadWritesWhatLaterLoadsRead) {
  ASSERT_FALSE(fs::exists(path_));
  auto first = load();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, reference());
  auto mapped = open_decoded_file(path_, digest_);
  ASSERT_TRUE(mapped.has_value()) << mapped.error().text;
  auto read = read_snapshot_sections(*mapped);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, reference());
  // The section's enum value doubles as its index in the archives. The range check shows that the
  // parsed scripts point into this archive and are not a copy elsewhere.
  const auto archive = mapped->archives[static_cast<std::size_t>(SnapshotWireSectionName::ParsedScripts)];
  EXPECT_TRUE(read->parsed_scripts.data() >= archive.data() &&
              read->parsed_scripts.data() + read->parsed_scripts.size() <= archive.data() + archive.size())
      << "the parsed scripts are borrowed from the mapping";
  // The places the file recorded are where a reader of the trees finds them itself.
  ASSERT_TRUE(mapped->places.has_value()) << "the first load records where the parsed scripts lie";
  const auto located = read->locate_parsed_scripts().value();
  // Equal sizes are asserted first, because the loop indexes both lists by position. The recorded
  // places must therefore also be in the same order as the located ones.
  ASSERT_EQ(mapped->places->size(), located.size());
  for (std::size_t i = 0; i < located.size(); ++i) {
    const auto& p = (*mapped->places)[i];
    EXPECT_TRUE(p.mod_id == located[i].mod_id && p.relative_path == located[i].relative_path &&
                p.offset == located[i].offset && p.size == located[i].size)
        << located[i].relative_path;
  }
  EXPECT_FALSE(open_decoded_file(path_, std::string(64, 'f')).has_value()) << "another bundle's digest";
  EXPECT_EQ(load().value(), reference());
}

// The records a mapped load leaves in the file make, with a mod's index appended, exactly the
// index the bundle's held records make: the check reads one or the other.
TEST_F(DecodedFile, RecordsLeftInTheMappingMakeTheSameIndex) {
  namespace sem = model::semantic;
  const BaseAnalysisSnapshot held = reference();
  const sem::SemanticIndex mod = held.to_semantic_index();  // stands in for a mod's own index
  // Tells the conversion which indexes will be appended later, so it can set aside capacity for
  // them.
  const std::vector<const sem::SemanticIndex*> room{&mod};
  auto expected = held.to_semantic_index();
  expected.append(sem::SemanticIndex(mod));
  // The first pass finds no cache file and writes it; the second reads that file. Both have to
  // meet the same expectations.
  for (const char* load_kind : {"first (writes the file)", "mapped"}) {
    SCOPED_TRACE(load_kind);
    const auto loaded = load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(loaded->mapped_index.present());
    EXPECT_TRUE(loaded->scopes.empty() && loaded->key_usages.empty() && loaded->json_properties.empty())
        << "the load holds no copy of the records";
    auto index = loaded->to_semantic_index(room);
    // Taken before the append: if the vector had to grow, its elements would move and the pointer
    // comparison below would fail.
    const auto* base_scopes = index.scopes.data();
    index.append(sem::SemanticIndex(mod));
    EXPECT_EQ(index.scopes.data(), base_scopes) << "the mod's records went into the room kept for them";
    EXPECT_TRUE(index == expected);
    // Ids keep matching positions across the append: the scope at position 3 must have id 3, not
    // the id it had in the mod's own index.
    EXPECT_EQ(index.scopes[1].id, 1U);
    EXPECT_EQ(index.scopes[3].id, 3U) << "the mod's scope ids follow the base game's";
    EXPECT_EQ(index.key_usages[0].mod_id, "__game__eu4");
    EXPECT_FALSE(index.symbol_definitions[0].inferred_scopes.empty()) << "a declared scope is folded in";
  }
}

// How many mappings of `path` the process holds.
int mappings_of(const fs::path& path) {
  // Linux lists one mapping per line here, with the file's path at the end. A file mapped in
  // several regions is counted several times, so the tests compare with zero and not with an exact
  // number.
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) count += line.ends_with(path.string()) ? 1 : 0;
  return count;
}

// Once the first load has written the file, the archives it inflated are read from the file's
// pages instead of the process's own copy; what the load holds reads the same throughout.
TEST_F(DecodedFile, TheFirstLoadReadsItsLargeArchivesFromTheFileItWrote) {
  BaseAnalysisSnapshot large = testing::sample_snapshot();
  large.analysis_rules_version = version::analysis_rules_version();
  const auto usage = large.key_usages.front();
  large.key_usages.assign(60000, usage);  // a record section of a few megabytes
  auto observer = BaseBuildObserver::silent("eu4");
  // The digest and the path both depend on the bundle. Leaving either at the constructor's value
  // would point the load at the small sample's entry.
  bundle_ = encode_snapshot(observer, large).value().bytes;
  digest_ = sha256_hex(bundle_);
  path_ = decoded_file_path(cache_.path(), digest_);
  {
    // The inner block bounds the life of the load and of the index built from it, so the count
    // after it shows whether anything else still keeps the mapping.
    const auto first = load();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_GT(mappings_of(path_), 0) << "the inflated archives are backed by the file";
    EXPECT_EQ(*first, reference());
    const auto index = first->to_semantic_index();
    EXPECT_EQ(index.key_usages.size(), 60000u);
    EXPECT_EQ(index.key_usages.back().key, usage.key);
  }
  EXPECT_EQ(mappings_of(path_), 0) << "the mapping goes with the last holder of the archives";
}

TEST_F(DecodedFile, ADamagedFileCostsOneWarningAndIsRebuiltFromTheBundle) {
  // `warnings` is the number expected from the one load that meets the damage, and `rebuilt` says
  // whether a sound file must be in place afterwards. A missing file is an ordinary first load, so
  // it costs no warning.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    int warnings;
    bool rebuilt;
  };
  // The single-byte edits keep the file's length, so a size check cannot notice them. They hit the
  // header, a record section and the places section, each of which must be found damaged.
  const std::vector<Case> cases = {
      {"missing", [](const fs::path& p) { fs::remove(p); }, 0, true},
      {"truncated", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }, 1, true},
      {"empty", [](const fs::path& p) { fs::resize_file(p, 0); }, 1, true},
      {"another layout version", [](const fs::path& p) { edit_file(p, [](auto& b) { b[8] = 99; }); }, 1, true},
      {"flipped byte in the header", [](const fs::path& p) { edit_file(p, [](auto& b) { b[40] ^= 1; }); }, 1, true},
      {"flipped byte in a record",
       [](const fs::path& p) { edit_file(p, [](auto& b) { b[section_offset(b, 2) + 3] ^= 0x10; }); }, 1, true},
      {"flipped byte in the parsed scripts' places",
       [](const fs::path& p) { edit_file(p, [](auto& b) { b[section_offset(b, 6) + 3] ^= 0x10; }); }, 1, true},
      // A directory in its place can neither be read nor replaced: the run goes on with the
      // bundle's data and says so twice.
      {"unreadable",
       [](const fs::path& p) {
         fs::remove(p);
         // The inner directory keeps the outer one from being empty, so a plain remove cannot
         // clear the way for a new file.
         fs::create_directories(p / "x");
       },
       2, false},
  };
  // In the "threadsafe" style the child starts the test program again and runs this test from its
  // beginning up to the exit check, with its own fixture. A bare fork would carry on without the
  // threads that the background writes rely on.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins without a file, even if a directory was left in its place, and then
    // confirms that a sound one was written before damaging it.
    fs::remove_all(path_);
    ASSERT_TRUE(load().has_value());
    ASSERT_TRUE(open_decoded_file(path_, digest_).has_value());
    c.damage(path_);
    // The warnings go to a process-wide sink, so they are counted in a child process.
    EXPECT_EXIT(
        {
          logging::install_sink(count_warnings);
          auto loaded = load();
          std::_Exit(loaded && *loaded == reference() ? warnings.load() : 100);
        },
        ::testing::ExitedWithCode(c.warnings), "");
    // A load in the parent must also give the right data, and leave a sound file behind exactly
    // where the case says so.
    auto loaded = load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(*loaded, reference());
    EXPECT_EQ(open_decoded_file(path_, digest_).has_value(), c.rebuilt);
  }
  // The flag applies to the whole process, so the earlier style is put back for the tests that
  // follow.
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(DecodedFile, ABadBundleIsRefusedAsBeforeAndWritesNothing) {
  auto bad = bundle_;
  // The digest passed below is that of the shortened bytes, so it matches them and the refusal has
  // to come from decoding. That is why the error must equal the one a plain decode gives.
  bad.resize(bad.size() / 2);
  auto loaded = decode_with_decoded_file([&] { return bad; }, sha256_hex(bad));
  model::wait_for_background_releases();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), decode_snapshot_bundle(bad).error());
  // The cache layer's directory may have been created, as long as it is empty.
  EXPECT_FALSE(fs::exists(cache_.path() / kDecodedLayerName) && !fs::is_empty(cache_.path() / kDecodedLayerName));
}

TEST_F(DecodedFile, TwoWritersAtOnceLeaveOneSoundFile) {
  // Each thread fills its own result, and both are read after the joins, so they need no lock.
  std::optional<std::expected<BaseAnalysisSnapshot, std::string>> a;
  std::optional<std::expected<BaseAnalysisSnapshot, std::string>> b;
  std::thread first([&] { a = load(); });
  std::thread second([&] { b = load(); });
  first.join();
  second.join();
  ASSERT_TRUE(a->has_value() && b->has_value());
  EXPECT_EQ(**a, reference());
  EXPECT_EQ(**b, reference());
  // Exactly one entry may remain, so a temporary file left behind by either writer would fail
  // here.
  EXPECT_EQ(kelm::testing::entry_names(path_.parent_path()), std::vector<std::string>{path_.filename().string()});
  EXPECT_TRUE(open_decoded_file(path_, digest_).has_value());
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot

/*
 * Follows an installed snapshot from identity to decoded data. installed_base_snapshot_identity
 * checks the metadata and digests the file; the resulting identity is later handed back to
 * validate, lock, read or load, each of which must notice if the installation has changed since.
 * Tests build an installation with the fixture, alter one part of it and check the exact refusal,
 * including whether it carries the stale-data hint. The DecodeCache tests cover the process-wide
 * cache of decoded snapshots by counting decodes.
 */
#include "kelm/game/eu4/base/snapshot/installed_identity.h"

#include <gtest/gtest.h>

#include <thread>

#include "kelm/input/base_game_data.h"
#include "installed_data_fixture.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using testing::Bytes;
using testing::TestDataRoot;

// The result has two layers: the expected fails on an error, and the optional inside is empty when
// nothing is installed. Both are checked before the double dereference. EXPECT is used because
// ASSERT needs a function that returns void.
InstalledBaseSnapshotIdentity identity_of(std::string_view version = "1.37.5") {
  auto identity = installed_base_snapshot_identity("eu4", version);
  EXPECT_TRUE(identity && *identity) << (identity ? "none" : identity.error());
  return **identity;
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

TEST(InstalledIdentity, NothingInstalledGivesNone) {
  TestDataRoot root;
  // An absent installation is an empty optional and not an error; value() would throw on an error.
  // The same holds below with metadata alone and with neither file.
  EXPECT_FALSE(installed_base_snapshot_identity("eu4", "1.37.5").value().has_value());
  const Bytes bytes = testing::encoded_sample();
  const auto dir = testing::place_installed(bytes, testing::metadata_for(bytes));
  std::filesystem::remove(dir / "snapshot.bin");
  EXPECT_FALSE(installed_base_snapshot_identity("eu4", "1.37.5").value().has_value());
  std::filesystem::remove(dir / "metadata.json");
  EXPECT_FALSE(installed_base_snapshot_identity("eu4", "1.37.5").value().has_value());
}

TEST(InstalledIdentity, MetadataRefusals) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  // Each change breaks one metadata field. The hint flag says whether the error must advise that
  // the base data is stale, and it also marks the cases that must be refused from metadata alone.
  struct Case {
    std::function<void(InstalledBaseDataMetadata&)> change;
    std::string message_start;
    bool hint;
  };
  const Case cases[] = {
      {[](auto& m) { m.snapshot_format_version.clear(); },
       "base data snapshot format mismatch: expected 0.0.21, found <missing>", true},
      {[](auto& m) { m.snapshot_format_version = "0.0.1"; },
       "base data snapshot format mismatch: expected 0.0.21, found 0.0.1", true},
      {[](auto& m) { m.analysis_rules_version = "old"; }, "base data analysis rules version mismatch: expected ", true},
      {[](auto& m) { m.recovery_scorer.reset(); },
       "base data recovery scorer mismatch: expected schema-v006-count-1, found uniform", true},
      {[](auto& m) { m.recovery_scorer = "other"; },
       "base data recovery scorer mismatch: expected schema-v006-count-1, found other", true},
      // Base data built before culture references were indexed.
      {[](auto& m) { m.semantic_indexer.reset(); },
       "base data semantic indexer mismatch: expected yes-settings-1, found unnamed", true},
      {[](auto& m) { m.semantic_indexer = "other"; },
       "base data semantic indexer mismatch: expected yes-settings-1, found other", true},
      {[](auto& m) { m.sha256 = std::string(64, '0'); }, "base data snapshot SHA256 verification failed for ", false},
  };
  for (const Case& c : cases) {
    // Starts from valid metadata each time, so one field differs per case. place_installed also
    // puts back the snapshot.bin that the previous case removed.
    InstalledBaseDataMetadata m = testing::metadata_for(bytes);
    c.change(m);
    const auto dir = testing::place_installed(bytes, m);
    // The version check comes before the snapshot file is looked at.
    if (c.hint) std::filesystem::remove(dir / "snapshot.bin");
    auto identity = installed_base_snapshot_identity("eu4", "1.37.5");
    ASSERT_FALSE(identity) << c.message_start;
    EXPECT_TRUE(starts_with(identity.error(), c.message_start)) << identity.error();
    EXPECT_EQ(identity.error().find("installed base data is stale") != std::string::npos, c.hint) << identity.error();
  }
  // Metadata that is not valid JSON is an error, unlike missing metadata, which gives none.
  testing::write_text(installed_data_dir("eu4", "1.37.5").value() / "metadata.json", "{");
  EXPECT_TRUE(starts_with(installed_base_snapshot_identity("eu4", "1.37.5").error(), "failed to parse base data metadata "));
}

TEST(InstalledIdentity, WithoutRecordedDigestTheDigestIsStillComputed) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  InstalledBaseDataMetadata m = testing::metadata_for(bytes);
  // With no digest to compare against, the identity must still carry the one computed from the
  // file.
  m.sha256.reset();
  testing::place_installed(bytes, m);
  const auto identity = identity_of();
  EXPECT_EQ(identity.sha256, sha256_hex(bytes));
  EXPECT_EQ(read_identified_bytes(identity).value(), bytes);
  EXPECT_TRUE(validate_installed_base_snapshot_identity("eu4", "1.37.5", identity));
}

// A snapshot of many megabytes is read whole, every byte in its place.
TEST(InstalledIdentity, ALargeSnapshotIsReadWhole) {
  TestDataRoot root;
  // 41 MiB plus 12345 bytes is 43,003,961 bytes. The odd size means that reading in blocks of any
  // even size ends with a partial block.
  Bytes bytes((std::size_t{41} << 20) + 12345);
  // A fixed seed gives the same bytes on every run, and varied content makes lost or swapped
  // blocks change the digest.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (auto& b : bytes) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the top byte, because the low bits of a generator modulo a power of two repeat after
    // short periods.
    b = static_cast<std::uint8_t>(state >> 56);
  }
  testing::place_installed(bytes, testing::metadata_for(bytes));
  const auto identity = identity_of();
  EXPECT_EQ(identity.sha256, sha256_hex(bytes));
  EXPECT_TRUE(read_identified_bytes(identity).value() == bytes);
}

TEST(InstalledIdentity, ChangesDuringReading) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  const auto dir = testing::place_installed(bytes, testing::metadata_for(bytes));
  int reads = 0;
  // Passed as the hook that runs during reading. It moves the modification time by 1 second on the
  // first call and by 2 on the second, so each read sees a change; the content stays the same.
  const auto touch = [&] {
    ++reads;
    std::filesystem::last_write_time(dir / "snapshot.bin",
                                     std::filesystem::last_write_time(dir / "snapshot.bin") + std::chrono::seconds(reads));
  };
  auto always = installed_base_snapshot_identity("eu4", "1.37.5", touch);
  ASSERT_FALSE(always);
  EXPECT_EQ(always.error(), "base data snapshot changed while reading " + (dir / "snapshot.bin").string());
  // One retry is allowed: the first read and the second both saw a change, and then the call gives
  // up.
  EXPECT_EQ(reads, 2);

  reads = 0;
  // Touches the file during the first read and just counts after that. The second read finds it
  // stable, so the retry succeeds with reads at 2.
  auto once = installed_base_snapshot_identity("eu4", "1.37.5", [&] {
    if (reads == 0) touch();
    else ++reads;
  });
  ASSERT_TRUE(once && *once) << (once ? "none" : once.error());
  EXPECT_EQ(reads, 2);
}

TEST(InstalledIdentity, ValidationAfterTheFileChanged) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  const auto dir = testing::place_installed(bytes, testing::metadata_for(bytes));
  const auto snapshot = dir / "snapshot.bin";
  // One message serves every kind of change below. It names the digest recorded in the identity,
  // even where the bytes still have that digest.
  const std::string changed = "installed base data snapshot changed after identity verification for eu4@1.37.5: "
                              "expected sha256:" + sha256_hex(bytes) +
                              "; retry the operation so its cache identity is rebuilt";

  auto identity = identity_of();
  EXPECT_TRUE(validate_installed_base_snapshot_identity("eu4", "1.37.5", identity));
  EXPECT_TRUE(check_snapshot_file_unchanged(snapshot, identity).value());

  // Touched: same content and inode, another modification time.
  std::filesystem::last_write_time(snapshot, std::filesystem::last_write_time(snapshot) + std::chrono::seconds(5));
  // The cheap check compares file attributes, so a new modification time is enough to fail it
  // although the content is equal.
  EXPECT_FALSE(check_snapshot_file_unchanged(snapshot, identity).value());
  EXPECT_EQ(validate_installed_base_snapshot_identity("eu4", "1.37.5", identity).error(), changed);

  // Replaced: same bytes under a new inode, metadata untouched.
  identity = identity_of();
  // Removing first makes the write create a new file; opening the old one with trunc would keep
  // its inode.
  std::filesystem::remove(snapshot);
  testing::write_text(snapshot, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(validate_installed_base_snapshot_identity("eu4", "1.37.5", identity).error(), changed);
  EXPECT_EQ(load_installed_base_snapshot("eu4", "1.37.5", identity, false).error(), changed);
  // With true as the last argument, the same replaced file loads, since its bytes still match the
  // digest. With false, the changed file attributes alone caused the refusal above.
  auto leased = load_installed_base_snapshot("eu4", "1.37.5", identity, true);
  ASSERT_TRUE(leased) << leased.error();
  EXPECT_EQ(leased->snapshot->game_version, "1.37.5");
  EXPECT_EQ(leased->install_dir, dir);

  // A file that has vanished is reported as changed, both by validation and by the lock.
  std::filesystem::remove(snapshot);
  EXPECT_EQ(validate_installed_base_snapshot_identity("eu4", "1.37.5", identity).error(), changed);
  EXPECT_EQ(lock_validated_snapshot("eu4", "1.37.5", identity).error(), changed);
}

TEST(InstalledIdentity, NewMetadataDigestIsAStaleRefusal) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  const auto dir = testing::place_installed(bytes, testing::metadata_for(bytes));
  const auto identity = identity_of();
  InstalledBaseDataMetadata m = testing::metadata_for(bytes);
  // The snapshot file is untouched; the digest recorded beside it is what moved. This gives a
  // digest mismatch with the stale hint, whereas taking a first identity over a wrong digest gives
  // the mismatch without it.
  m.sha256 = std::string(64, 'f');
  testing::write_text(dir / "metadata.json", serialize_metadata(m).value());
  auto valid = validate_installed_base_snapshot_identity("eu4", "1.37.5", identity);
  ASSERT_FALSE(valid);
  EXPECT_TRUE(starts_with(valid.error(), "base data snapshot SHA256 verification failed for " +
                                             (dir / "snapshot.bin").string() + ": expected " + std::string(64, 'f')));
  EXPECT_NE(valid.error().find("installed base data is stale"), std::string::npos);
}

TEST(InstalledIdentity, LoadingChecksTheRequest) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  testing::place_installed(bytes, testing::metadata_for(bytes));
  const auto identity = identity_of();
  auto loaded = load_installed_base_snapshot("eu4", "1.37.5", identity, false);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->metadata, identity.metadata);
  // Nothing is installed for 1.36.0, so an identity taken from 1.37.5 cannot hold there and is
  // refused as changed.
  EXPECT_TRUE(starts_with(load_installed_base_snapshot("eu4", "1.36.0", identity, true).error(),
                          "installed base data snapshot changed after identity verification for eu4@1.36.0"));
  // Bytes of another version under this version's directory: the decoded content tells.
  testing::place_installed(bytes, testing::metadata_for(bytes), "1.37 5");
  // Taking the identity succeeds here, although the metadata still names 1.37.5. The mismatch
  // comes out on loading, when the decoded version is compared with the request.
  EXPECT_EQ(load_installed_base_snapshot("eu4", "1.37 5", identity_of("1.37 5"), true).error(),
            "base data content does not match request: requested eu4@1.37 5, found eu4@1.37.5");

  auto lock = lock_validated_snapshot("eu4", "1.37.5", identity);
  ASSERT_TRUE(lock) << lock.error();
  // The lock is shared, so it holds back an installer without shutting out other readers.
  EXPECT_FALSE(lock->exclusive());
}

// What input resolution sees: the digest it was shown loads, a snapshot replaced since does not.
TEST(InstalledIdentity, TheProcessDefaultLoadsOnlyTheIdentityItHandedOut) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  testing::place_installed(bytes, testing::metadata_for(bytes));
  const input::BaseGameData& data = input::default_base_game_data();
  auto identity = data.installed_base_snapshot_identity("eu4", "1.37.5");
  ASSERT_TRUE(identity && *identity) << (identity ? "none" : identity.error());
  auto loaded = data.load_installed_base_snapshot("eu4", "1.37.5", **identity, true);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ((*loaded)->game_version, "1.37.5");

  // Changes nothing but the digest. The installed files are still valid, so the refusal has to
  // come from comparing the caller's identity.
  input::InstalledBaseSnapshotIdentity replaced = **identity;
  replaced.snapshot_sha256 = std::string(64, '0');
  EXPECT_TRUE(starts_with(data.load_installed_base_snapshot("eu4", "1.37.5", replaced, true).error(),
                          "installed base data snapshot changed after identity verification for eu4@1.37.5"));
}

TEST(InstalledIdentity, UndecodableBytesAreStale) {
  TestDataRoot root;
  // The metadata records the digest of these three bytes, so the identity check passes and the
  // failure appears at decoding.
  const Bytes bytes = {'n', 'o', 't'};
  testing::place_installed(bytes, testing::metadata_for(bytes));
  auto loaded = load_installed_base_snapshot("eu4", "1.37.5", identity_of(), false);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(starts_with(loaded.error(), "failed to parse base data snapshot ")) << loaded.error();
  EXPECT_NE(loaded.error().find("installed base data is stale"), std::string::npos);
}

TEST(DecodeCache, DecodesOncePerDigestKeepsOneEntryAndRemembersFailures) {
  // The cache outlives each test, so it is emptied first, and decodes are counted relative to
  // start.
  clear_decode_cache();
  const Bytes a = testing::encoded_sample("1.0");
  const Bytes b = testing::encoded_sample("2.0");
  const std::uint64_t start = decode_cache_decode_count();
  auto first = decode_cached_snapshot("a", a);
  auto again = decode_cached_snapshot("a", a);
  ASSERT_TRUE(first && again);
  // Pointer equality shows that the second call returned the cached object and not an equal copy.
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(decode_cache_decode_count(), start + 1);
  // This takes the single slot from "a", so asking for "a" again below costs a third decode.
  EXPECT_EQ((*decode_cached_snapshot("b", b))->game_version, "2.0");
  EXPECT_EQ(decode_cache_decode_count(), start + 2);
  EXPECT_EQ((*first)->game_version, "1.0");  // evicted, still alive for its holder
  EXPECT_TRUE(decode_cached_snapshot("a", a));
  EXPECT_EQ(decode_cache_decode_count(), start + 3);

  const Bytes bad = {1, 2, 3};
  // A failed decode counts once too: the second call returns the stored error, and the count stops
  // at start + 4.
  const std::string failure = decode_cached_snapshot("bad", bad).error();
  EXPECT_EQ(decode_cached_snapshot("bad", bad).error(), failure);
  EXPECT_EQ(decode_cache_decode_count(), start + 4);
}

TEST(DecodeCache, RacingThreadsDecodeOnce) {
  clear_decode_cache();
  const Bytes bytes = testing::encoded_sample("3.0");
  const std::uint64_t start = decode_cache_decode_count();
  // Sized before the threads start, so each writes its own element and the vector never
  // reallocates under them.
  std::vector<SharedSnapshot> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = decode_cached_snapshot("race", bytes).value(); });
  // All threads must have finished before the count and the results are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(decode_cache_decode_count(), start + 1);
  // The threads that did not decode must receive the same object as the one that did.
  for (const auto& r : results) EXPECT_EQ(r.get(), results[0].get());
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot

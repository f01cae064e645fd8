/*
 * Pins the byte layout of a snapshot bundle and how the decoder answers reordered, damaged and
 * oversized input. A typical test encodes sample_snapshot, opens the result with bundle_of,
 * changes a section and sends it through encode_wire_bundle and decode_snapshot_bundle. Decoding
 * has two layers: the outer bundle, then the gzip payload of a section, whose digest must match
 * before it is inflated into an archive and read. Tests that alter an archive therefore recompute
 * the digest, as set_archive does. Sections are addressed by index, which relies on the encoder's
 * fixed section order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "kelm/game/eu4/base/snapshot/section_archive.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"
#include "kelm/platform/gzip/gzip.h"
#include "kelm/platform/gzip/parallel_deflate.h"
#include "snapshot_samples.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const BaseAnalysisSnapshot& s) {
  auto observer = BaseBuildObserver::silent("eu4");
  auto encoded = encode_snapshot(observer, s);
  EXPECT_TRUE(encoded) << encoded.error();
  return std::move(encoded->bytes);
}

// Opens only the outer layer: versions and digests are not checked here, so a test can change a
// section and encode the bundle again.
SnapshotWireBundle bundle_of(const Bytes& bytes) { return decode_wire_bundle(bytes).value(); }

// Replaces a section's archive, recomputing the digest so decoding gets past verification.
void set_archive(SnapshotWireSection& section, const Bytes& archive) {
  // The digest and the compressed size describe the gzip payload, not the archive, so the payload
  // has to be replaced first.
  section.payload = gzip_bytes(archive).value();
  section.sha256 = sha256_hex(section.payload);
  section.uncompressed_bytes = archive.size();
  section.compressed_bytes = section.payload.size();
}

Bytes archive_of(const SnapshotWireSection& section) {
  auto out = platform::gzip::gzip_decompress(section.payload, section.uncompressed_bytes, 1 << 30).value();
  return Bytes(out.data(), out.data() + out.size());
}

// An unexpected success comes back as the word "decoded", so comparing it with an expected message
// fails and shows what happened.
std::string decode_error(const SnapshotWireBundle& bundle) {
  auto r = decode_snapshot_bundle(encode_wire_bundle(bundle));
  return r ? std::string("decoded") : r.error();
}

TEST(SnapshotEncoding, RoundTripOfEveryList) {
  const auto sample = testing::sample_snapshot();
  auto decoded = decode_snapshot_bundle(encode(sample));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, sample);
}

TEST(SnapshotEncoding, BundleHeaderBytes) {
  const Bytes bytes = encode(testing::sample_snapshot());
  // Lengths are 8-byte little-endian numbers in front of their text: 6 and "0.0.21", 3 and "eu4",
  // 6 and "1.37.5". Then come the section count 6, the first section's 4-byte name index 0, and
  // 64, the length of its hex digest.
  const std::uint8_t head[] = {6, 0, 0, 0, 0, 0, 0, 0, '0', '.', '0', '.', '2', '1', 3, 0, 0, 0, 0, 0, 0, 0,
                               'e', 'u', '4', 6, 0, 0, 0, 0, 0, 0, 0, '1', '.', '3', '7', '.', '5', 6, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_GE(bytes.size(), sizeof(head));
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + sizeof(head)), Bytes(std::begin(head), std::end(head)));

  const auto bundle = bundle_of(bytes);
  // Four 8-byte numbers (three text lengths and the section count) plus the 6, 3 and 6 bytes of
  // text give 47, the offset of the first section.
  std::size_t expected_size = 32 + 6 + 3 + 6;
  ASSERT_EQ(bundle.sections.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& s = bundle.sections[i];
    EXPECT_EQ(static_cast<std::size_t>(s.name), i);
    EXPECT_EQ(s.sha256, sha256_hex(s.payload));
    EXPECT_EQ(s.compressed_bytes, s.payload.size());
    // The four zero bytes after the flags are gzip's modification time; a real time there would
    // make two encodings of one snapshot differ.
    const std::uint8_t gzip_header[] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0xFF};
    ASSERT_GE(s.payload.size(), 10u);
    EXPECT_EQ(Bytes(s.payload.begin(), s.payload.begin() + 10), Bytes(std::begin(gzip_header), std::end(gzip_header)));
    EXPECT_EQ(archive_of(s).size(), s.uncompressed_bytes);
    EXPECT_EQ(archive_of(s).size() % 4, 0u);
    // Besides its payload a section takes 100 bytes: a 4-byte name index, an 8-byte length and 64
    // digits for the digest, two 8-byte sizes and the 8-byte payload length.
    expected_size += 100 + s.payload.size();
  }
  EXPECT_EQ(bytes.size(), expected_size);
  EXPECT_EQ(encode(testing::sample_snapshot()), bytes) << "no time stamp or random value enters the bundle";
}

TEST(SnapshotEncoding, StageCountersAndLine) {
  ::testing::internal::CaptureStderr();
  auto observer = BaseBuildObserver::stderr("eu4");
  auto encoded = encode_snapshot(observer, testing::sample_snapshot());
  const std::string line = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(encoded);
  // finish consumes the observer, so it has to come after the encoding whose counters it returns.
  const auto profile = std::move(observer).finish();
  const auto& counts = profile.stages.at(0).counts;
  std::vector<std::string> keys;
  for (const auto& [k, v] : counts) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"encoded_size_bytes", "inventory_documents_compressed_bytes",
                                            "localisation_ui_resources_compressed_bytes", "metadata_compressed_bytes",
                                            "parsed_scripts_compressed_bytes", "section_count",
                                            "structured_data_compressed_bytes", "symbol_scope_compressed_bytes",
                                            "uncompressed_size_bytes"}));
  // The leading space makes this match a separate field of the line rather than the tail of a
  // longer key.
  EXPECT_NE(line.find(" encoded_size_bytes="), std::string::npos) << line;
  ASSERT_EQ(encoded->sections.size(), 6u);
  EXPECT_EQ(encoded->sections[3].name, "localisation_ui_resources");
}

TEST(SectionArchive, MetadataTextsInlineAndOutOfLine) {
  auto s = testing::sample_snapshot();
  s.game_version = "12345678";        // 8 bytes: inline, no 0xFF
  s.generated_by_cli_version = "123456789";  // 9 bytes: out of line
  const Bytes a = archive_section(SnapshotWireSectionName::Metadata, s).value();
  ASSERT_GE(a.size(), 32u);
  // The root record closes the archive: four 8-byte text slots for game, game version, rules
  // version and CLI version, at offsets 0, 8, 16 and 24. A text of up to 8 bytes sits in its slot,
  // padded with 0xFF, a byte UTF-8 never uses.
  const std::size_t root = a.size() - 32;
  EXPECT_EQ(Bytes(a.begin() + root, a.begin() + root + 8), (Bytes{'e', 'u', '4', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(a.begin() + root + 8, a.begin() + root + 16), (Bytes{'1', '2', '3', '4', '5', '6', '7', '8'}));
  const std::size_t field = root + 24;
  // An out-of-line slot starts with 0x80 | (length & 63), here 0x80 | 9. Bytes 0x80 to 0xBF cannot
  // begin valid UTF-8, so this is never mistaken for inline text.
  EXPECT_EQ(Bytes(a.begin() + field, a.begin() + field + 4), (Bytes{0x89, 0, 0, 0}));
  std::int32_t offset;
  std::memcpy(&offset, a.data() + field + 4, 4);
  // The offset counts from the slot itself, not from the archive's start, and is negative because
  // the text lies before the root.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data() + field + offset), 9), "123456789");
  // 86 bytes: 0x80 | (86 & 63), then 86 >> 6 = 1.
  EXPECT_EQ(Bytes(a.begin() + root + 16, a.begin() + root + 20), (Bytes{0x80 | 22, 1, 0, 0}));

  // An empty text is a slot of eight padding bytes and needs no offset, and it must read back as
  // empty.
  s.game = "";
  const Bytes empty = archive_section(SnapshotWireSectionName::Metadata, s).value();
  EXPECT_EQ(Bytes(empty.end() - 32, empty.end() - 24), Bytes(8, 0xFF));
  BaseAnalysisSnapshot back;
  ASSERT_TRUE(read_section_archive(SnapshotWireSectionName::Metadata, empty, back));
  EXPECT_EQ(back.game, "");
  EXPECT_EQ(back.generated_by_cli_version, "123456789");
}

TEST(SectionArchive, RecordSizesAndAbsentTags) {
  const auto s = testing::sample_snapshot();
  const Bytes a = archive_section(SnapshotWireSectionName::SymbolScope, s).value();
  // This root is six list slots of 8 bytes, each a signed offset from the slot followed by a
  // record count.
  const std::size_t root = a.size() - 48;
  auto list = [&](std::size_t field) {
    std::int32_t off;
    std::uint32_t count;
    std::memcpy(&off, a.data() + field, 4);
    std::memcpy(&count, a.data() + field + 4, 4);
    // A negative offset added to the unsigned field position wraps around to the right earlier
    // position.
    return std::pair<std::size_t, std::uint32_t>(field + off, count);
  };
  const auto [scopes, scope_count] = list(root);
  ASSERT_EQ(scope_count, 2u);
  EXPECT_EQ(a[scopes + 4], 0) << "no parent: tag 0";
  // Scope records are 48 bytes apart, so this is the parent tag, 4 bytes in, of the second record.
  EXPECT_EQ(a[scopes + 48 + 4], 1) << "second node has a parent";
  EXPECT_EQ(a[scopes + 12], 1) << "unknown scope slot: tag 1";
  const auto [defs, def_count] = list(root + 8);
  ASSERT_EQ(def_count, 2u);
  EXPECT_EQ(defs % 16, 0u) << "definitions are 16-byte aligned";
  EXPECT_EQ(a[defs + 128], 1) << "the effect carries a contract";
  // Definition records are 176 bytes apart with the contract tag at 128. The sample's order
  // matters: effect first, event second.
  EXPECT_EQ(a[defs + 176 + 128], 0) << "the event carries none";
  EXPECT_EQ(a[defs + 176], 2) << "event kind at the start of the second record";
  const auto [refs, ref_count] = list(root + 16);
  EXPECT_EQ(ref_count, 1u);
  // The next list must start at least 56 bytes after the single reference, leaving room for its
  // record.
  EXPECT_EQ(list(root + 24).first - refs >= 56, true);
  for (const auto& [size, field] : {std::pair{28u, 24u}, std::pair{32u, 32u}, std::pair{36u, 40u}}) {
    EXPECT_EQ(list(root + field).second, 1u) << field;
    (void)size;
  }
  // Two empty list slots make up the 16 bytes; bytes 4 to 7 are the count of the first.
  const Bytes empty = archive_section(SnapshotWireSectionName::StructuredData, BaseAnalysisSnapshot{}).value();
  EXPECT_EQ(empty.size(), 16u);
  EXPECT_EQ(Bytes(empty.begin() + 4, empty.begin() + 8), (Bytes{0, 0, 0, 0})) << "an empty list has count 0";
}

TEST(SnapshotDecoding, SectionOrderAndRepeats) {
  const auto sample = testing::sample_snapshot();
  auto bundle = bundle_of(encode(sample));
  // Sections are matched by their name index, not by position, so any order must give the same
  // snapshot.
  std::ranges::reverse(bundle.sections);
  auto reversed = decode_snapshot_bundle(encode_wire_bundle(bundle));
  ASSERT_TRUE(reversed) << reversed.error();
  EXPECT_EQ(*reversed, sample);

  auto other = sample;
  other.game_version = "9.9.9";
  // Index 0 of a freshly encoded bundle is metadata. It is appended after the bundle's own
  // metadata section, which reversing has already moved to the end.
  auto second = bundle_of(encode(other)).sections[0];
  bundle.sections.push_back(second);
  auto repeated = decode_snapshot_bundle(encode_wire_bundle(bundle));
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_EQ(repeated->game_version, "9.9.9") << "the last metadata section wins";

  Bytes trailing = encode(sample);
  // Bytes after the last section are ignored rather than rejected.
  trailing.insert(trailing.end(), {1, 2, 3});
  auto with_trailing = decode_snapshot_bundle(trailing);
  ASSERT_TRUE(with_trailing);
  EXPECT_EQ(*with_trailing, sample);
}

// Sections of more than one piece inflate side by side. A bundle an earlier build wrote, whose
// pieces refer back to the ones before, and a section whose recorded size is wrong go through
// the whole-stream inflate and decode as they always did.
TEST(SnapshotDecoding, LargeSectionsInPiecesAndAsOneStream) {
  auto sample = testing::sample_snapshot();
  // Each path has at least 35 characters, so 120,000 of them exceed 4 million bytes, well above
  // the 2 MiB required below.
  for (int i = 0; i < 120'000; ++i) sample.inventory_paths.push_back("common/ideas/idea_file_number_" + std::to_string(i) + ".txt");
  const auto bundle = bundle_of(encode(sample));
  const auto& inventory = bundle.sections[1];
  ASSERT_GT(inventory.uncompressed_bytes, std::uint64_t{2} << 20) << "the section spans several pieces";

  const auto rewritten = [&](bool independent, std::int64_t size_error) {
    auto b = bundle;
    auto& section = b.sections[1];
    const Bytes archive = archive_of(section);
    section.payload =
        platform::gzip::deflate_member(archive, {.level = kSectionGzipLevel, .os = 0xFF, .independent_pieces = independent})
            .value();
    section.sha256 = sha256_hex(section.payload);
    // The arithmetic is signed so that an error of -1 gives one byte less than the true size.
    section.uncompressed_bytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(archive.size()) + size_error);
    return encode_wire_bundle(b);
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The last two cases show that the recorded size is a hint: being off by one must neither fail
  // the decode nor lose or add data.
  const Case cases[] = {
      {"as encoded", encode(sample)},
      {"pieces that refer back", rewritten(false, 0)},
      {"recorded size one short", rewritten(true, -1)},
      {"recorded size one over", rewritten(true, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_snapshot_bundle(c.bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, sample);
  }
}

TEST(SnapshotDecoding, EveryMessage) {
  const auto sample = testing::sample_snapshot();
  const Bytes good = encode(sample);
  const auto base = bundle_of(good);
  struct Case {
    std::string name;
    std::function<void(SnapshotWireBundle&)> change;
    std::string message;
  };
  // The returned function keeps its own copy of the paths, because it runs later, when the case
  // loop reaches it.
  auto with_inventory = [](std::vector<std::string> paths) {
    return [paths](SnapshotWireBundle& b) {
      auto s = testing::sample_snapshot();
      s.inventory_paths = paths;
      set_archive(b.sections[1], archive_section(SnapshotWireSectionName::InventoryDocuments, s).value());
    };
  };
  const std::vector<Case> cases = {
      {"older version", [](auto& b) { b.format_version = "0.0.20"; },
       "base data bundle version mismatch: expected 0.0.21, found 0.0.20"},
      {"trailing blank", [](auto& b) { b.format_version = "0.0.21 "; },
       "base data bundle version mismatch: expected 0.0.21, found 0.0.21 "},
      {"upper-case digest",
       [](auto& b) {
         // Digests are compared as text, so the same value in upper case does not match.
         for (auto& c : b.sections[2].sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "base data section verification failed: symbol_scope"},
      {"changed payload byte", [](auto& b) { b.sections[4].payload[20] ^= 1; },
       "base data section verification failed: structured_data"},
      {"payload not gzip",
       [](auto& b) {
         // Recomputing the digest gets the payload past verification, so the failure comes from
         // the gzip step.
         b.sections[0].payload = {1, 2, 3, 4};
         b.sections[0].sha256 = sha256_hex(b.sections[0].payload);
       },
       "failed to decompress base data section metadata: invalid gzip data"},
      {"archive shorter than its root", [](auto& b) { set_archive(b.sections[1], Bytes(71, 0)); },
       "failed to parse base data section inventory_documents: invalid archive: archive of 71 bytes is shorter than its root record"},
      {"invalid game path in a record",
       [](auto& b) {
         auto s = testing::sample_snapshot();
         s.alias_usages[0].path = "/etc/passwd";
         set_archive(b.sections[2], archive_section(SnapshotWireSectionName::SymbolScope, s).value());
       },
       "failed to parse base data section symbol_scope: invalid game path `/etc/passwd`"},
      {"no sections", [](auto& b) { b.sections.clear(); }, "base data snapshot is missing metadata section"},
      {"no parsed scripts", [](auto& b) { b.sections.pop_back(); },
       "base data snapshot is missing parsed_scripts section"},
      {"absolute inventory path", with_inventory({"events/a.txt", "/abs.txt"}),
       "base data snapshot inventory is invalid: invalid game path `/abs.txt`: the path is absolute or has a platform prefix"},
      {"repeated inventory path", with_inventory({"a/b.txt", "a/c.txt", "a/b.txt"}),
       "base data snapshot inventory is invalid: `a/b.txt` is listed more than once"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh copy, so one change cannot leak into the next.
    auto b = base;
    c.change(b);
    EXPECT_EQ(decode_error(b), c.message) << c.name;
  }

  // The version takes 14 bytes and the length of the game another 8, so a cut at 24 leaves two of
  // the three bytes of "eu4".
  Bytes cut(good.begin(), good.begin() + 24);
  EXPECT_EQ(decode_snapshot_bundle(cut).error(), "failed to parse base data snapshot bundle: io error: ");
  Bytes bad_variant = good;
  // Offset 47 is where the header's 32 + 6 + 3 + 6 bytes end; offset 8 is the first character of
  // the version. Both are damaged, and the name index must be the one reported.
  bad_variant[47] = 6;  // the first section's name, before any version or digest check
  bad_variant[8] = 'X';
  EXPECT_EQ(decode_snapshot_bundle(bad_variant).error(),
            "failed to parse base data snapshot bundle: invalid value: integer `6`, expected variant index 0 <= i < 6");
}

TEST(SnapshotDecoding, HostileSizes) {
  const auto sample = testing::sample_snapshot();
  auto bundle = bundle_of(encode(sample));
  for (auto& s : bundle.sections) s.uncompressed_bytes = std::uint64_t{1} << 60;  // absurd: capped, not reserved
  auto absurd = decode_snapshot_bundle(encode_wire_bundle(bundle));
  ASSERT_TRUE(absurd) << absurd.error();
  EXPECT_EQ(*absurd, sample);

  // A gzip bomb: a small payload that inflates past the limit.
  auto bomb = bundle_of(encode(sample));
  set_archive(bomb.sections[5], Bytes(std::size_t{8} << 20, 0));
  // Has to follow set_archive, which records the true 8 MiB. With 16 recorded, only counting the
  // bytes actually inflated can trip the 1 MiB limit passed below.
  bomb.sections[5].uncompressed_bytes = 16;
  auto r = decode_snapshot_bundle(encode_wire_bundle(bomb), std::uint64_t{1} << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to decompress base data section parsed_scripts: gzip data inflates past its limit");
}

TEST(SnapshotDecoding, DeclaredScopeBeyondTheSetCapacityIsNotFolded) {
  auto s = testing::sample_snapshot();
  s.symbol_definitions[0].inferred_scopes = {};
  // Building the index normally adds a known inferred_this to an empty inferred_scopes. 56577 is
  // 0xDD01, so an index cut to its low byte would wrongly show up as scope 1.
  s.symbol_definitions[0].inferred_this = MaybeScope::known(model::scope::ScopeType(56577));
  auto decoded = decode_snapshot_bundle(encode(s));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(decoded->to_semantic_index().symbol_definitions[0].inferred_scopes.empty());
}

TEST(SnapshotDecoding, ScopeIndexesMustNameAStoredScope) {
  auto s = testing::sample_snapshot();
  auto bundle = bundle_of(encode(s));
  // The sample stores two scopes, so 0 and 1 are valid and 2 is the first index out of range.
  s.key_usages[0].scope_id = 2;
  set_archive(bundle.sections[2], archive_section(SnapshotWireSectionName::SymbolScope, s).value());
  EXPECT_TRUE(decode_error(bundle).starts_with("failed to parse base data section symbol_scope: scope index 2 "))
      << decode_error(bundle);
}

// Random damage to each section's archive (digests recomputed, so the reader sees it): every
// outcome is a decoded snapshot or an error, never a crash.
TEST(SnapshotDecoding, FuzzedArchivesNeverCrash) {
  const auto base = bundle_of(encode(testing::sample_snapshot()));
  // A fixed seed makes every run produce the same damage, so a failing round can be repeated. The
  // state must not be zero, since the shifts and xors below would then yield zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int decoded = 0;
  for (int round = 0; round < 1500; ++round) {
    auto b = base;
    auto& section = b.sections[next() % 6];
    Bytes archive = archive_of(section);
    const int flips = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < flips; ++i) {
      const std::size_t at = next() % archive.size();
      switch (next() % 3) {
        case 0:
          archive[at] ^= static_cast<std::uint8_t>(1u << (next() % 8));
          break;
        case 1:
          archive[at] = static_cast<std::uint8_t>(next());
          break;
        default:
          // Extreme byte values push counts, offsets and tags towards their limits, which single
          // bit flips rarely do.
          archive[at] = (next() & 1) ? 0xFF : 0x7F;
      }
    }
    // Cutting comes after the byte changes because it may leave an empty archive, and next() %
    // archive.size() would then divide by zero.
    if (next() % 16 == 0) archive.resize(next() % (archive.size() + 1));
    set_archive(section, archive);
    auto r = decode_snapshot_bundle(encode_wire_bundle(b));
    // Damage can survive decoding, so the later steps run on the result too. Their outcome is
    // dropped: an error is as acceptable as a value.
    if (r) {
      ++decoded;
      (void)r->to_semantic_index();
      (void)r->decode_parsed_scripts("/game");
    }
  }
  // Guards the test itself: if every round were rejected, the steps after decoding would never
  // have run.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot

/*
 * Fixes the binary form of patches. One rename is compared byte by byte, then a sample of each
 * variant is encoded and decoded, singly and as a list, and must come back equal with its spans.
 * The last test cuts records short or overwrites single bytes at computed offsets, and expects
 * decoding to fail as a whole.
 */
#include "kelm/merge/address_patch/patch/patch_codec.h"

#include <gtest/gtest.h>

#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch {
namespace {

namespace cs = platform::cache_store;
using testing::parse_statement;
using testing::parse_value;

// The entries follow the order of the variant's alternatives, which the round trip asserts through
// index(). The damage test also picks by position: 2 is InsertNode, 5 ReplaceBlock and 8 Rename,
// so reordering would shift its byte offsets.
std::vector<ClausewitzPatch> one_of_each_variant() {
  // Parsed trees, so that every span is a real, distinct source position.
  const AstStatement block = parse_statement("\n  trigger = {\n\tOR = { a = yes b = \"text\" }\n\t# note\n}");
  const AstStatement other = parse_statement("trigger = { c = -1.5 }");
  const AstValue scalar = parse_value("FRA");
  const AstValue items = parse_value("{ 1 2 { x = no } }");
  // The second segment is three bytes for two characters, so a length counted in characters would
  // not survive the round trip.
  const PatchPath path{"country_decisions", "d\xc3\xa9"};
  return {
      SetValue{path, "k", scalar, parse_value("\"ENG\"")},
      RemoveNode{path, "trigger", block},
      InsertNode{{}, "trigger", other},
      AppendListItem{path, "add", items, ListItemTarget{1, {2, 3}}},
      RemoveListItem{path, "add", scalar, ListItemOccurrence{4, 5}},
      ReplaceBlock{path, "trigger", block, other},
      AppendBlockItem{path, items},
      RemoveBlockItem{{}, scalar},
      Rename{path, "a", "b"},
  };
}

TEST(PatchCodecTest, RenameEncodesToTheDocumentedBytes) {
  // Little-endian throughout: four bytes of variant index 8, eight bytes of path count 1, then
  // each string as an eight-byte length and its bytes. That gives 4 + 8 + (8 + 17) + (8 + 1) + (8
  // + 1) = 55.
  std::vector<std::uint8_t> expected = {8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0};
  for (char c : std::string_view("country_decisions")) expected.push_back(static_cast<std::uint8_t>(c));
  expected.insert(expected.end(), {1, 0, 0, 0, 0, 0, 0, 0, 'a', 1, 0, 0, 0, 0, 0, 0, 0, 'b'});
  const auto bytes = encode_patch(Rename{{"country_decisions"}, "a", "b"});
  EXPECT_EQ(bytes.size(), 55u);
  EXPECT_EQ(bytes, expected);
}

TEST(PatchCodecTest, EveryVariantDecodesToAnEqualPatch) {
  const auto patches = one_of_each_variant();
  for (std::size_t i = 0; i < patches.size(); ++i) {
    ASSERT_EQ(patches[i].index(), i);
    const auto bytes = encode_patch(patches[i]);
    const auto decoded = decode_patch(bytes);
    ASSERT_TRUE(decoded.has_value()) << patches[i] << ": " << decoded.error().display();
    EXPECT_EQ(*decoded, patches[i]);  // spans included
  }
  // The list form: a count, then each patch.
  const auto list = cs::encode_record([&](auto& out) { write_patches(out, patches); });
  const auto decoded =
      cs::decode_record<std::vector<ClausewitzPatch>>(list, [](cs::BinaryReader& r) { return read_patches(r); });
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, patches);
}

TEST(PatchCodecTest, CompanionRecordsHaveTheirFixedSizes) {
  const auto target = cs::encode_record([](auto& out) { write_list_item_target(out, ListItemTarget{1, {2, 3}}); });
  const auto occurrence = cs::encode_record([](auto& out) {
    write_list_item_occurrence(out, ListItemOccurrence{4, 5});
  });
  // Three eight-byte fields without padding: identity ordinal at 0, source slot at 8, target
  // ordinal at 16. The occurrence record has two such fields, hence 16 bytes.
  EXPECT_EQ(target.size(), 24u);
  EXPECT_EQ(target[8], 2);
  EXPECT_EQ(target[16], 3);
  EXPECT_EQ(occurrence.size(), 16u);
}

TEST(PatchCodecTest, DamagedRecordsFailWhole) {
  const auto patches = one_of_each_variant();
  const auto sample = encode_patch(patches[5]);
  // Tries each proper prefix, from no bytes to one byte short.
  for (std::size_t n = 0; n < sample.size(); ++n) {
    const auto decoded = decode_patch(cs::ByteView(sample.data(), n));
    EXPECT_FALSE(decoded.has_value()) << "truncated to " << n << " of " << sample.size() << " bytes";
  }

  auto bad_variant = encode_patch(patches[8]);
  // Nine variants use indexes 0 to 8, so 9 is the first invalid one; byte 0 is the low byte of the
  // index.
  bad_variant[0] = 9;
  const auto variant = decode_patch(bad_variant);
  ASSERT_FALSE(variant.has_value());
  EXPECT_EQ(variant.error().kind(), cs::DecodeError::Kind::InvalidVariant);

  auto bad_key = encode_patch(Rename{{}, "a", "b"});
  // Skips the variant index, the count of the empty path and the key's length, which gives offset
  // 20. The byte 0xff cannot occur in UTF-8.
  bad_key[4 + 8 + 8] = 0xff;  // the old key's one byte
  const auto utf8 = decode_patch(bad_key);
  ASSERT_FALSE(utf8.has_value());
  EXPECT_EQ(utf8.error().kind(), cs::DecodeError::Kind::InvalidUtf8);

  // A statement nested in a patch is bounded like any stored tree.
  auto bad_statement = encode_patch(patches[2]);
  bad_statement[4 + 8 + 8 + 7] = 7;  // the statement's variant index, after the empty path and key "trigger"
  EXPECT_FALSE(decode_patch(bad_statement).has_value());
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch

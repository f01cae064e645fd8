/*
 * Writes records into a binary archive, then reads them back or damages the bytes and looks at the
 * error. The Enum and Record specializations tell the archive code which enumeration values are
 * allowed and which fields a record has, in what order. The write helper turns a Sample into an
 * aligned buffer, and the read helper validates such a buffer before decoding it. Other tests
 * change chosen or random bytes, shorten the buffer, limit the allocation budget or let the sink
 * fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kelm/platform/archive/aligned_buffer.h"
#include "kelm/platform/archive/reader.h"
#include "kelm/platform/archive/validator.h"
#include "kelm/platform/archive/writer.h"

namespace kelm::platform::archive {
namespace {

enum class Color : std::uint8_t { Red = 0, Green = 1, Blue = 2 };

struct Inner {
  std::string name;
  std::vector<std::string> tags;
  friend bool operator==(const Inner&, const Inner&) = default;
};

// Gathers the field shapes under test, nested ones included. The defaulted equality compares every
// member, so a field lost on the way through the archive shows up in the round trip.
struct Sample {
  std::string short_text;
  std::string long_text;
  bool flag = false;
  Color color = Color::Red;
  std::uint64_t big = 0;
  std::uint64_t line = 0;  // archived as u32
  std::optional<std::uint64_t> parent;  // archived as optional u32
  std::optional<Inner> inner;
  std::vector<Inner> inners;
  std::map<std::string, std::optional<Color>> named;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::vector<std::string>> groups;
  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace

template <>
struct Enum<Color> {
  static constexpr bool kDefined = true;
  // Has to follow the highest enumerator: a new color with value 3 would be refused as an invalid
  // variant until this bound is raised.
  static constexpr bool valid(std::uint8_t v) { return v <= 2; }
};

// The visitor and the record are both template parameters, so one field list can serve a const
// record being written and a mutable one being filled.
template <>
struct Record<Inner> {
  static constexpr bool kDefined = true;
  template <typename V, typename R>
  static void fields(V& v, R& r) {
    v(r.name);
    v(r.tags);
  }
};

template <>
struct Record<Sample> {
  static constexpr bool kDefined = true;
  template <typename V, typename R>
  static void fields(V& v, R& r) {
    v(r.short_text);
    v(r.long_text);
    v(r.flag);
    v(r.color);
    v(r.big);
    // Stores the 64-bit member in four bytes; the writer fails on 2^32 or more instead of cutting
    // the value.
    v(as_u32(r.line));
    v(as_u32(r.parent));
    v(r.inner);
    v(r.inners);
    v(r.named);
    v(r.pairs);
    v(r.groups);
  }
};

namespace {

const std::string kPath = "common/scripted_effects/00_a_long_file_name.txt";

// Several values sit on a border: "exactly8" fills an inline text to its last byte, and 4000000000
// fits an unsigned 32-bit field but not a signed one. The map holds a key without a value, and the
// groups include an empty one.
Sample sample() {
  Sample s;
  s.short_text = "abc";
  s.long_text = kPath;
  s.flag = true;
  s.color = Color::Blue;
  s.big = 0x0102030405060708ULL;
  s.line = 4000000000ULL;
  s.parent = 7;
  s.inner = Inner{"exactly8", {"", "x", kPath}};
  s.inners = {Inner{kPath, {}}, Inner{"b", {kPath, "more than eight bytes"}}};
  s.named = {{"FROM", std::nullopt}, {"ROOT", Color::Green}, {"THIS", Color::Red}};
  s.pairs = {{"key", "value that is long"}, {"", ""}};
  s.groups = {{"a", "b"}, {}, {"c"}};
  return s;
}

AlignedBuffer write(const Sample& s) {
  VectorSink sink;
  ArchiveWriter writer(sink);
  auto length = writer.write_root(s);
  EXPECT_TRUE(length.has_value()) << length.error();
  // The root record ends the archive, and tests find it by counting back from the buffer's end, so
  // the reported length must match the bytes the sink received.
  EXPECT_EQ(*length, sink.bytes().size());
  return AlignedBuffer(sink.bytes());
}

// Decodes only after the validator has accepted the whole buffer; otherwise its message is passed
// on unchanged.
std::expected<Sample, std::string> read(const AlignedBuffer& buffer) {
  ArchiveValidator validator(buffer.bytes(), default_allocation_budget(buffer.size()));
  auto root = validator.validate_root<Sample>();
  if (!root) return std::unexpected(root.error());
  return ArchiveReader(buffer.bytes()).decode_root<Sample>();
}

TEST(Archive, RoundTripKeepsEveryFieldKind) {
  const Sample original = sample();
  const AlignedBuffer buffer = write(original);
  auto back = read(buffer);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, original);

  // A default Sample covers the other extreme: empty texts and lists, and optionals without a
  // value.
  const Sample empty{};
  auto empty_back = read(write(empty));
  ASSERT_TRUE(empty_back.has_value()) << empty_back.error();
  EXPECT_EQ(*empty_back, empty);
}

// Long lists are converted in parallel pieces; every element must land in its own place.
TEST(Archive, LongListsRoundTrip) {
  Sample s;
  for (int i = 0; i < 20000; ++i) {
    // The index is in both the name and a tag, so an element landing in the wrong place breaks the
    // equality.
    s.inners.push_back(Inner{"inner number " + std::to_string(i), {std::to_string(i), kPath}});
  }
  auto back = read(write(s));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(Archive, FieldLayoutsFollowTheConventions) {
  EXPECT_EQ(layout_of<std::string>().size, 8u);
  EXPECT_EQ(layout_of<std::vector<int>>().size, 8u);
  EXPECT_EQ(layout_of<std::optional<std::uint32_t>>().size, 8u);  // tag, padding, value at 4
  // The tag takes the first 4 bytes including padding, then come the 16 bytes of Inner: 4 + 16 =
  // 20.
  EXPECT_EQ(layout_of<std::optional<Inner>>().size, 20u);
  const Layout inner = layout_of<Inner>();
  // Eight bytes for the name and eight for the reference to the tag list.
  EXPECT_EQ(inner.size, 16u);
  EXPECT_EQ(inner.align, 4u);
  const Layout s = layout_of<Sample>();
  EXPECT_EQ(s.align, 8u);  // the u64
  // The size is a multiple of the alignment, so records laid end to end stay aligned.
  EXPECT_EQ(s.size % 8, 0u);
}

TEST(Archive, TextsAreInlineUpToEightBytesAndSharedWhenRepeated) {
  const AlignedBuffer buffer = write(sample());
  ArchiveReader reader(buffer.bytes());
  const std::size_t root = reader.root_position<Sample>();
  const std::uint8_t* p = buffer.data() + root;
  // Unused inline bytes hold 0xFF, which cannot occur in UTF-8, so the end of a short text is
  // found without a stored length.
  const std::uint8_t inline_abc[8] = {'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(p, inline_abc, 8), 0);
  // A longer text keeps its length here: the low 6 bits under the marker 0x80, the higher bits in
  // the next byte. The 47 bytes of kPath give 0xAF and 0. No UTF-8 character starts with the bits
  // 10, so the marker cannot be taken for inline text.
  EXPECT_EQ(p[8], 0x80 | (kPath.size() & 0x3F));
  EXPECT_EQ(p[9], kPath.size() >> 6);
  EXPECT_EQ(reader.text(root + 8), kPath);
  EXPECT_EQ(load_i32(p + 12) < 0, true);  // what a record points to comes before it

  // The long path appears five times in the sample but is stored once.
  const std::string_view all(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  std::size_t occurrences = 0;
  for (std::size_t at = all.find(kPath); at != std::string_view::npos; at = all.find(kPath, at + 1)) ++occurrences;
  EXPECT_EQ(occurrences, 1u);
}

TEST(Archive, WriterRefusesCountsThatDoNotFitThirtyTwoBits) {
  Sample s;
  // The smallest value that no longer fits; 4294967295 would still be written.
  s.line = std::uint64_t{1} << 32;
  VectorSink sink;
  ArchiveWriter writer(sink);
  auto length = writer.write_root(s);
  ASSERT_FALSE(length.has_value());
  EXPECT_NE(length.error().find("does not fit an archived 32-bit field"), std::string::npos);
}

TEST(Archive, WriterStopsAtTheSinksError) {
  struct Failing final : ByteSink {
    std::expected<void, std::string> write(std::span<const std::uint8_t>) override { return std::unexpected(std::string("disk full")); }
  } sink;
  ArchiveWriter writer(sink);
  auto length = writer.write_root(sample());
  ASSERT_FALSE(length.has_value());
  // The sink's own words come back without additions.
  EXPECT_EQ(length.error(), "disk full");
}

// Byte edits of a written sample that the validator must refuse, each with the words of its
// message.
TEST(Archive, ValidatorRefusesCraftedBytes) {
  const AlignedBuffer good = write(sample());
  // Start of the root record, counted back from the end of the buffer; the cases add field offsets
  // within Sample to it.
  const std::size_t root = good.size() - layout_of<Sample>().size;
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // root + 36 is the tag of parent, root + 12 the offset half of long_text, and root + 68 the
  // count of inners. The byte 0xC3 needs a continuation byte, which 0x28 is not. Read as
  // little-endian signed numbers, the two offsets are +2^30 and -2^30, far outside this small
  // archive on either side.
  const Case cases[] = {
      {"boolean 2", root + 16, {2}, "invalid boolean"},
      {"enumeration 3", root + 17, {3}, "invalid variant"},
      {"option tag 2", root + 36, {2}, "invalid option tag"},
      {"inline text with a byte after its end", root + 0, {'a', 0xFF, 'b'}, "has bytes after its end"},
      {"inline text not UTF-8", root + 0, {0xC3, 0x28}, "is not UTF-8"},
      {"text offset past the end", root + 12, {0x00, 0x00, 0x00, 0x40}, "leaves the archive"},
      {"text offset before the start", root + 12, {0x00, 0x00, 0x00, 0xC0}, "leaves the archive"},
      {"list count huge", root + 64 + 4, {0xFF, 0xFF, 0xFF, 0x0F}, "leaves the archive"},
  };
  for (const Case& c : cases) {
    // Each case spoils a fresh copy, so edits do not add up and the message belongs to one change.
    AlignedBuffer bad(good.bytes());
    std::memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
    auto result = read(bad);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_NE(result.error().find(c.message), std::string::npos) << c.what << ": " << result.error();
  }
}

TEST(Archive, ValidatorRefusesMisalignedListsUnsortedMapsAndShortBuffers) {
  const AlignedBuffer good = write(sample());
  const std::size_t root = good.size() - layout_of<Sample>().size;
  const std::size_t inners_field = root + 64;
  {
    AlignedBuffer bad(good.bytes());
    // Moves the start of the list by one byte, while its Inner elements need a multiple of 4.
    store_u32(bad.data() + inners_field, load_u32(bad.data() + inners_field) + 1);
    auto result = read(bad);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("misaligned"), std::string::npos) << result.error();
  }
  {
    // Swapping the first two map entries' keys breaks the ascending order.
    AlignedBuffer bad(good.bytes());
    ArchiveReader reader(bad.bytes());
    const auto map = reader.list(root + 72);
    const std::size_t stride = layout_of<MapEntry<std::map<std::string, std::optional<Color>>>>().size;
    // FROM and ROOT are short enough to lie inline, so swapping 8 bytes exchanges the whole keys
    // and leaves the values in place.
    std::uint8_t key[8];
    std::memcpy(key, bad.data() + map.start, 8);
    std::memcpy(bad.data() + map.start, bad.data() + map.start + stride, 8);
    std::memcpy(bad.data() + map.start + stride, key, 8);
    auto result = read(bad);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("do not ascend"), std::string::npos) << result.error();
  }
  {
    // Keeps 95 bytes, one too few for the 96-byte root record.
    AlignedBuffer bad(good.bytes().first(layout_of<Sample>().size - 1));
    auto result = read(bad);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("shorter than its root record"), std::string::npos);
  }
}

// Many fields pointing at one long text: small archive, huge conversion.
TEST(Archive, ValidatorBoundsWhatAConversionAllocates) {
  Sample s;
  s.groups.assign(1, std::vector<std::string>(20000, std::string(1000, 'x')));  // shared: ~180 KB archive
  const AlignedBuffer buffer = write(s);
  EXPECT_LT(buffer.size(), 400000u);
  // Decoding would build 20,000 strings of 1,000 bytes, 20 million bytes in all, from 8-byte
  // references to one text. A budget of one million must stop that, while the default budget,
  // which depends on the archive's size, must let it through.
  ArchiveValidator tight(buffer.bytes(), 1000000);
  auto refused = tight.validate_root<Sample>();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("budget"), std::string::npos);
  ArchiveValidator enough(buffer.bytes(), default_allocation_budget(buffer.size()));
  EXPECT_TRUE(enough.validate_root<Sample>().has_value());
}

// Long lists are checked in pieces on the thread pool; the outcome must be the serial one: the
// first error in archive order, unless the budget runs out before it.
TEST(Archive, ValidatorFindsTheFirstProblemOfALongList) {
  Sample s;
  // Adding 100000 gives every name six digits and thus 19 bytes. The budget arithmetic below
  // relies on this equal length.
  for (int i = 0; i < 40000; ++i) s.inners.push_back(Inner{"inner number " + std::to_string(100000 + i), {}});
  const AlignedBuffer clean = write(s);
  auto check = [](const AlignedBuffer& buffer, std::uint64_t budget) -> std::string {
    auto root = ArchiveValidator(buffer.bytes(), budget).validate_root<Sample>();
    return root ? "ok" : root.error();
  };
  // Spoils the text of element `i` (each name lies once in the archive).
  auto spoiled = [&](std::initializer_list<int> elements) {
    AlignedBuffer bad(clean.bytes());
    for (int i : elements) {
      const std::string name = "inner number " + std::to_string(100000 + i);
      const auto* at = std::search(bad.data(), bad.data() + bad.size(), name.begin(), name.end());
      EXPECT_NE(at, bad.data() + bad.size());
      // 0xFF cannot occur in UTF-8, so the check of this one name fails.
      bad.data()[at - bad.data()] = 0xFF;
    }
    return bad;
  };
  // The least budget that passes; every element charges its name's length.
  std::uint64_t low = 0;
  std::uint64_t high = default_allocation_budget(clean.size());
  ASSERT_EQ(check(clean, high), "ok");
  // Keeps low at a budget that fails and high at one that passes until they are neighbours, so
  // high ends as the least sufficient budget. This works because a larger budget does not turn a
  // pass into a failure.
  while (low + 1 < high) {
    const std::uint64_t mid = (low + high) / 2;
    (check(clean, mid) == "ok" ? high : low) = mid;
  }
  const std::uint64_t enough = high;
  // Takes off the name charges of the last 15,000 of the 40,000 elements: 15,000 * 19 = 285,000
  // bytes.
  const std::uint64_t until_25000 = enough - s.inners[0].name.size() * 15000;  // runs out at element 25,000

  const std::string early = check(spoiled({20000}), enough);
  const std::string late = check(spoiled({35000}), enough);
  EXPECT_NE(early, "ok");
  EXPECT_NE(late, "ok");
  EXPECT_NE(early, late);
  // Both elements are spoiled, and the message must be that of 20,000 whichever piece of the list
  // finishes first.
  EXPECT_EQ(check(spoiled({35000, 20000}), enough), early);
  EXPECT_EQ(check(spoiled({20000}), until_25000), early);
  // Element 35,000 lies behind the point where the budget ends, so the budget error wins; in the
  // line above, 20,000 lies before it and its own error wins.
  const std::string budget = check(spoiled({35000}), until_25000);
  EXPECT_NE(budget.find("budget"), std::string::npos) << budget;
  EXPECT_EQ(check(clean, until_25000), budget);
  // One byte too few gives the same message as 285,000 too few.
  EXPECT_EQ(check(clean, enough - 1), budget);
}

// Random single- and multi-byte mutations and every truncation of a small archive: the
// validator refuses or the archive reads without fault (the sanitizers watch the reads).
TEST(Archive, MutatedArchivesAreRefusedOrReadSafely) {
  const AlignedBuffer good = write(sample());
  // The fixed seed repeats the same edits in each run, so a failure can be reproduced.
  std::mt19937 random(20261214);
  std::size_t accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    AlignedBuffer bad(good.bytes());
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % bad.size();
      switch (random() % 3) {
        case 0: bad.data()[at] = static_cast<std::uint8_t>(random()); break;
        case 1: bad.data()[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
        default: bad.data()[at] = (random() % 2) ? 0xFF : 0x00; break;
      }
    }
    if (read(bad).has_value()) ++accepted;
  }
  EXPECT_GT(accepted, 0u);  // some edits only change values
  // The root is located from the end, so each cut makes different bytes act as the root record.
  // Either outcome is allowed, hence the dropped result.
  for (std::size_t length = 0; length < good.size(); ++length) {
    AlignedBuffer cut(good.bytes().first(length));
    (void)read(cut);
  }
}

}  // namespace
}  // namespace kelm::platform::archive

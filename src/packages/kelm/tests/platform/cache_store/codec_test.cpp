/*
 * Checks a binary record codec from both ends. The write functions push a Sample through a generic
 * output object and the read functions rebuild it from a BinaryReader; the bytes carry no field
 * names, so both sides must visit the fields in the same order. Reads hand back plain values while
 * a failure stays in the reader, and decode_record turns it into the error of its result. Later
 * tests skip Sample and build bytes by hand to pin the layout, the error texts and the limits on
 * announced sizes and nesting.
 */
#include "kelm/platform/cache_store/codec.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelm::platform::cache_store {
namespace {

// A small record family with every wire shape: fixed-width ints, bool, text, optional,
// sequence, map, enumeration with unit / one-value / record-like variants, and recursion.
struct Pos {
  std::uint64_t line = 0, column = 0, offset = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};
// Declared ahead because Branch holds a vector of Node while Node holds a Branch; std::vector
// accepts an incomplete element type as long as it is completed before the vector's members are
// used.
struct Node;
struct Leaf {
  std::string text;
  friend bool operator==(const Leaf&, const Leaf&) = default;
};
struct Branch {
  std::vector<Node> children;
  Pos at;
  friend bool operator==(const Branch&, const Branch&) = default;
};
struct Node {
  // The order of the alternatives is part of the wire format: write_node emits index() as the tag
  // and read_node switches on the same numbers, so reordering them here needs a matching change
  // there.
  std::variant<std::monostate, Leaf, Branch> v;  // 0 unit, 1 one-value, 2 record-like
  friend bool operator==(const Node&, const Node&) = default;
};
struct Sample {
  bool flag = false;
  std::uint8_t small = 0;
  std::uint32_t mid = 0;
  std::uint64_t big = 0;
  std::string name;
  std::optional<Pos> maybe;
  std::vector<Node> nodes;
  std::map<std::string, std::uint32_t> table;
  Bytes blob;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// Takes 24 bytes on the wire, three u64 with no length or tag in front.
void write_pos(auto& out, const Pos& p) {
  out.u64(p.line);
  out.u64(p.column);
  out.u64(p.offset);
}
// Writes a four-byte tag, then the payload of the alternative held. The unit variant is the tag
// alone, and a Leaf with "x" takes 4 + 8 + 1 = 13 bytes. A Branch puts its child count and
// children before its position, and read_node relies on that order.
void write_node(auto& out, const Node& n) {
  out.variant(static_cast<std::uint32_t>(n.v.index()));
  if (const auto* l = std::get_if<Leaf>(&n.v)) out.text(l->text);
  if (const auto* b = std::get_if<Branch>(&n.v)) {
    write_sequence(out, b->children, [](auto& o, const Node& c) { write_node(o, c); });
    write_pos(out, b->at);
  }
}
void write_sample(auto& out, const Sample& s) {
  out.boolean(s.flag);
  out.u8(s.small);
  out.u32(s.mid);
  out.u64(s.big);
  out.text(s.name);
  write_optional(out, s.maybe, [](auto& o, const Pos& p) { write_pos(o, p); });
  write_sequence(out, s.nodes, [](auto& o, const Node& n) { write_node(o, n); });
  write_map(out, s.table, [](auto& o, const std::string& k) { o.text(k); },
            [](auto& o, std::uint32_t v) { o.u32(v); });
  out.bytes(s.blob);
}

Pos read_pos(BinaryReader& r) {
  Pos p;
  p.line = r.u64();
  p.column = r.u64();
  p.offset = r.u64();
  return p;
}
Node read_node(BinaryReader& r) {
  // Counts one nesting level for as long as this call runs, so it has to be a named local created
  // before the children are read.
  BinaryReader::DepthGuard guard(r);
  // Going past the depth limit leaves the reader failed; returning here keeps the recursion from
  // descending further.
  if (!r.ok()) return {};
  // The argument is the number of variants, so a tag of 3 or more fails the read. The default
  // branch covers tag 0 as well as the value handed back after a failure, where the empty Node is
  // dropped in favour of the error.
  switch (r.variant(3)) {
    case 1: return Node{Leaf{r.text()}};
    case 2: {
      Branch b;
      b.children = read_sequence<Node>(r, read_node);
      b.at = read_pos(r);
      return Node{std::move(b)};
    }
    default: return Node{};
  }
}
Sample read_sample(BinaryReader& r) {
  Sample s;
  // One statement per field keeps the reads in wire order, which has to match write_sample step by
  // step.
  s.flag = r.boolean();
  s.small = r.u8();
  s.mid = r.u32();
  s.big = r.u64();
  s.name = r.text();
  s.maybe = read_optional<Pos>(r, read_pos);
  s.nodes = read_sequence<Node>(r, read_node);
  s.table = read_map<std::string, std::uint32_t>(r, [](BinaryReader& x) { return x.text(); },
                                                 [](BinaryReader& x) { return x.u32(); });
  s.blob = r.bytes();
  return s;
}

Bytes encode(const Sample& s) {
  return encode_record([&](auto& out) { write_sample(out, s); });
}
std::expected<Sample, DecodeError> decode(ByteView b, std::size_t depth = kDefaultMaxDepth) {
  return decode_record<Sample>(b, read_sample, depth);
}

// Gives each field a value different from its default, so a field forgotten in both write_sample
// and read_sample still shows up as a difference after a round trip. A new field needs a
// non-default value here for the same reason.
Sample rich_sample() {
  Sample s;
  s.flag = true;
  s.small = 0xAB;
  s.mid = 0xDEADBEEF;
  s.big = 0x0102030405060708ULL;
  s.name = "hällo";
  s.maybe = Pos{1, 2, 3};
  // Covers the three variants, and inside the branch the empty cases too: a leaf with empty text
  // and a nested branch without children.
  s.nodes = {Node{}, Node{Leaf{"x"}}, Node{Branch{{Node{Leaf{""}}, Node{Branch{{}, Pos{4, 5, 6}}}}, Pos{7, 8, 9}}}};
  s.table = {{"a", 1}, {"b", 2}};
  s.blob = {0, 1, 2, 255};
  return s;
}

// Builds the expected little-endian bytes by shifting, independent of the codec and of the host's
// byte order: 0x0102 becomes 2, 1 and six zeros.
Bytes le64(std::uint64_t v) {
  Bytes b(8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

TEST(BinaryCodec, RoundTripsEveryShape) {
  // The default Sample covers the absent optional and the empty containers, the rich one the
  // filled shapes.
  for (const Sample& s : {Sample{}, rich_sample()}) {
    const Bytes bytes = encode(s);
    auto back = decode(bytes);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, s);
  }
}

TEST(BinaryCodec, WireLayoutOfPrimitives) {
  // Empty text and empty sequence: eight zero bytes each; absent optional: one zero byte; true: 01.
  EXPECT_EQ(encode_record([](auto& o) { o.text(""); }), Bytes(8, 0));
  EXPECT_EQ(encode_record([](auto& o) { o.count(0); }), Bytes(8, 0));
  // Braces list elements, so Bytes{0} is a single zero byte, whereas Bytes(8, 0) above is eight of
  // them.
  EXPECT_EQ(encode_record([](auto& o) { write_optional(o, std::optional<Pos>{}, [](auto& w, const Pos& p) { write_pos(w, p); }); }),
            Bytes{0});
  EXPECT_EQ(encode_record([](auto& o) { o.boolean(true); }), Bytes{1});
  // The extra parentheses keep the preprocessor from splitting the braced list into several macro
  // arguments at its commas.
  EXPECT_EQ(encode_record([](auto& o) { o.u32(0x01020304); }), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(encode_record([](auto& o) { o.variant(2); }), (Bytes{2, 0, 0, 0}));
}

TEST(BinaryCodec, CommentShapedRecordIs61Bytes) {
  // Variant 2 with text "x" and a 48-byte range from (1,1,0) to (1,2,1).
  const Bytes bytes = encode_record([](auto& o) {
    o.variant(2);
    o.text("x");
    write_pos(o, Pos{1, 1, 0});
    write_pos(o, Pos{1, 2, 1});
  });
  // Four bytes of tag, eight of text length and one of text make 13; the six u64 values appended
  // below add 48.
  Bytes expected{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'x'};
  for (std::uint64_t v : {1, 1, 0, 1, 2, 1}) append(expected, le64(v));
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), 61u);
}

TEST(BinaryCodec, TrailingBytesAreIgnored) {
  Bytes bytes = encode(rich_sample());
  append(bytes, Bytes{9, 9, 9});
  auto back = decode(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, rich_sample());
}

// Announces two entries with the same key "k", first with value 1 and then 2. The repeat is not an
// error, and the single entry left holds 2.
TEST(BinaryCodec, MapKeepsTheLaterOfRepeatedKeys) {
  Bytes bytes;
  append(bytes, le64(2));
  for (std::uint8_t v : {1, 2}) {
    append(bytes, le64(1));
    bytes.push_back('k');
    append(bytes, Bytes{v, 0, 0, 0});
  }
  auto m = decode_record<std::map<std::string, std::uint32_t>>(bytes, [](BinaryReader& r) {
    return read_map<std::string, std::uint32_t>(r, [](BinaryReader& x) { return x.text(); },
                                                [](BinaryReader& x) { return x.u32(); });
  });
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, (std::map<std::string, std::uint32_t>{{"k", 2}}));
}

TEST(BinaryCodec, EveryCutIsAnEndOfFileError) {
  const Bytes full = encode(rich_sample());
  // Tries each proper prefix, from no bytes up to one byte short. Two messages are accepted
  // because a text whose announced length exceeds the rest reports a bare "io error: ", while a
  // short fixed-width value or blob names the end of file.
  for (std::size_t len = 0; len < full.size(); ++len) {
    auto r = decode(ByteView(full.data(), len));
    ASSERT_FALSE(r.has_value()) << "cut at " << len;
    const std::string& msg = r.error().display();
    EXPECT_TRUE(msg == "io error: unexpected end of file" || msg == "io error: ") << "cut at " << len << ": " << msg;
  }
}

struct ErrorCase {
  const char* name;
  Bytes bytes;
  std::string message;
};

TEST(BinaryCodec, DecodeErrorTexts) {
  // The length is passed apart from the content so that a case can announce more bytes than it
  // supplies.
  auto text_with = [](Bytes content, std::uint64_t len) {
    Bytes b = le64(len);
    append(b, content);
    return b;
  };
  // In the UTF-8 messages the index counts the valid bytes before the fault, and the byte count is
  // the part of the sequence that was still well formed. For 'z', F0, 9F, 98, 'a' the index is 1
  // and the count 3, since only the fourth byte is wrong. Input that stops inside a sequence is
  // called incomplete instead.
  const std::vector<ErrorCase> cases = {
      {"empty buffer", {}, "io error: unexpected end of file"},
      {"text longer than the rest", text_with({'a', 'b'}, 3), "io error: "},
      {"lone continuation byte", text_with({'a', 0x80}, 2),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"bad second byte of three", text_with({0xE2, 0x28, 0xA1}, 3),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"bad third byte of three", text_with({0xE2, 0x82, 0x28}, 3),
       "string is not valid utf8: invalid utf-8 sequence of 2 bytes from index 0"},
      {"bad fourth byte of four", text_with({'z', 0xF0, 0x9F, 0x98, 'a'}, 5),
       "string is not valid utf8: invalid utf-8 sequence of 3 bytes from index 1"},
      {"surrogate", text_with({0xED, 0xA0, 0x80}, 3),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"overlong", text_with({0xC0, 0xAF}, 2),
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"text ends inside a sequence", text_with({'o', 'k', 0xE2, 0x82}, 4),
       "string is not valid utf8: incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) {
    auto r = decode_record<std::string>(c.bytes, [](BinaryReader& x) { return x.text(); });
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().display(), c.message) << c.name;
  }

  auto b = decode_record<bool>(Bytes{7}, [](BinaryReader& x) { return x.boolean(); });
  EXPECT_EQ(b.error().display(), "invalid u8 while decoding bool, expected 0 or 1, found 7");
  auto o = decode_record<std::optional<std::uint8_t>>(
      Bytes{2, 0}, [](BinaryReader& x) { return read_optional<std::uint8_t>(x, [](BinaryReader& y) { return y.u8(); }); });
  EXPECT_EQ(o.error().display(), "tag for enum is not valid, found 2");
  // Each index equals the variant count, the smallest value out of range, so an off-by-one in the
  // bound would let it through.
  for (std::uint32_t count : {3u, 4u, 10u}) {
    const Bytes idx{static_cast<std::uint8_t>(count), 0, 0, 0};
    auto v = decode_record<std::uint32_t>(idx, [&](BinaryReader& x) { return x.variant(count); });
    EXPECT_EQ(v.error().display(), fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", count, count));
  }
  EXPECT_EQ(DecodeError::invalid_game_path("a//b", "the path has a trailing or repeated `/`").display(),
            "invalid game path `a//b`: the path has a trailing or repeated `/`");
}

TEST(BinaryCodec, HugeCountReservesLittleAndFailsAtTheEnd) {
  // 2^40 elements announced, three bytes present: the decode must fail quickly without
  // allocating terabytes (the sanitizer build would abort on such an allocation).
  Bytes bytes = le64(std::uint64_t{1} << 40);
  // Three bytes are fewer than one u64, so the very first element already fails.
  append(bytes, Bytes{1, 2, 3});
  auto r = decode_record<std::vector<std::uint64_t>>(
      bytes, [](BinaryReader& x) { return read_sequence<std::uint64_t>(x, [](BinaryReader& y) { return y.u64(); }); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "io error: unexpected end of file");
  // The cap is counted in bytes, so it is divided by the element size; a small count such as 5 is
  // reserved exactly.
  EXPECT_EQ(reservation_for(std::uint64_t{1} << 40, 8), kReservationCapBytes / 8);
  EXPECT_EQ(reservation_for(5, 8), 5u);

  Bytes blob = le64(std::uint64_t{1} << 40);
  auto rb = decode_record<Bytes>(blob, [](BinaryReader& x) { return x.bytes(); });
  EXPECT_EQ(rb.error().display(), "io error: unexpected end of file");
}

TEST(BinaryCodec, NestingBeyondTheLimitIsAnError) {
  Node deep{};
  // Wraps the empty node 50 times, giving a chain 51 nodes deep: within a limit of 64 but beyond
  // 20.
  for (int i = 0; i < 50; ++i) deep = Node{Branch{{deep}, Pos{}}};
  Sample s;
  s.nodes = {deep};
  const Bytes bytes = encode(s);
  EXPECT_TRUE(decode(bytes, 64).has_value());
  auto r = decode(bytes, 20);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), DecodeError::Kind::TooDeep);
}

TEST(BinaryCodec, Utf8ValidatorAcceptsValidText) {
  // Mixes sequences of one to four bytes; the escaped one at the end is U+10FFFF, the highest code
  // point.
  const std::string ok = "plain ascii that is longer than eight bytes, é, €, 𝄞, \xF4\x8F\xBF\xBF";
  EXPECT_FALSE(validate_utf8(ByteView(reinterpret_cast<const std::uint8_t*>(ok.data()), ok.size())).has_value());
  // Would encode U+110000, one past the maximum. After F4 the second byte may be at most 8F, so
  // only the lead byte counts towards the error length.
  const Bytes above_max{0xF4, 0x90, 0x80, 0x80};
  auto bad = validate_utf8(above_max);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->valid_up_to, 0u);
  EXPECT_EQ(bad->error_len, 1u);
}

}  // namespace
}  // namespace kelm::platform::cache_store

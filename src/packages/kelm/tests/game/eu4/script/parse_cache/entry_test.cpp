/*
 * Checks the binary form in which parse results are cached, in both directions: trees are encoded
 * and decoded again, and hand-built byte records pin down the layout and the errors. Most tests
 * start from one sample tree that uses each kind of record, so a mistake in a single reader or
 * writer shows up as an unequal tree. The byte-level tests assemble records from little-endian
 * 64-bit integers and 32-bit variant indices without calling the encoder, so an error made alike
 * in writer and reader cannot hide. The last tests feed cut, oversized, deeply nested and randomly
 * altered input to the decoder.
 */
#include "kelm/game/eu4/script/parse_cache/entry.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::script::parse_cache {
namespace {
namespace cs = platform::cache_store;
namespace doc = model::document;
using parser::AstStatement;
using parser::AstValue;
using parser::ParseDiagnostic;
using parser::ParseDiagnosticCode;
using parser::ParsedStatements;
using parser::ScalarValue;
using parser::Span;
using parser::SpanRange;

SpanRange range(std::uint32_t line, std::uint32_t col, std::uint32_t off, std::uint32_t len) {
  return SpanRange{Span{line, col, off}, Span{line, col + len, off + len}};
}

// Has the 64-character length of a real content key. Entries are encoded and looked up by
// comparing this text, so it need not be the digest of anything.
const std::string kKey(64, 'a');

// Every record kind: the three statements, both values, the four scalars, nested blocks, and
// diagnostics with and without repair and isolation (with and without a dropped range).
ParsedStatements every_record_kind() {
  ParsedStatements p;
  p.statements.push_back(AstStatement::comment("x", range(1, 1, 0, 1)));
  p.statements.push_back(AstStatement::assignment("id", range(2, 1, 2, 2),
                                                  AstValue::scalar(ScalarValue::identifier("ROOT"), range(2, 6, 7, 4)),
                                                  range(2, 1, 2, 9)));
  // Puts the remaining scalar kinds and an empty block inside a block. The string has backslashes,
  // quotes and a non-ASCII letter, which must come back unescaped and unaltered.
  std::vector<AstStatement> inner{
      AstStatement::item(AstValue::scalar(ScalarValue::string("a \\\"q\\\" ü"), range(3, 3, 20, 9)), range(3, 3, 20, 9)),
      AstStatement::item(AstValue::scalar(ScalarValue::number("1444.11.11"), range(3, 13, 30, 10)), range(3, 13, 30, 10)),
      AstStatement::assignment("flag", range(4, 1, 41, 4), AstValue::scalar(ScalarValue::boolean(true), range(4, 8, 48, 3)),
                               range(4, 1, 41, 10)),
      AstStatement::item(AstValue::block({}, range(5, 1, 52, 2)), range(5, 1, 52, 2)),
  };
  p.statements.push_back(AstStatement::assignment("block", range(3, 1, 12, 5),
                                                  AstValue::block(std::move(inner), range(3, 9, 18, 40)),
                                                  range(3, 1, 12, 46)));
  p.statements.push_back(AstStatement::item(AstValue::scalar(ScalarValue::boolean(false), range(6, 1, 60, 2)), range(6, 1, 60, 2)));

  ParseDiagnostic bare{ParseDiagnosticCode::MissingClosingBrace, "missing closing brace before end of file", range(7, 1, 70, 0),
                       std::nullopt, std::nullopt};
  ParseDiagnostic full{ParseDiagnosticCode::UnmatchedClosingBrace, "unexpected closing brace", range(8, 1, 80, 1),
                       doc::SourceRepair{doc::SourceRepairEdit::RemovedClosingBrace, doc::SourceRepairEvidence::SmallestChange},
                       doc::Isolation{"country_event", 12,
                                      {doc::RepairProposal{doc::SourceRepairEdit::InsertedClosingBrace, 9, 2, 91},
                                       doc::RepairProposal{doc::SourceRepairEdit::RemovedEmptyAssignment, 10, 1, 95}},
                                      doc::LineRange{9, 11}}};
  ParseDiagnostic whole{ParseDiagnosticCode::InvalidValue, "whole definition left out", range(9, 1, 99, 3), std::nullopt,
                        doc::Isolation{"dropped_def", 20, {}, std::nullopt}};
  // The order matters: other tests take `diagnostics[1].isolation` for an isolation with two
  // proposals and a dropped range, and dereference it without checking. `bare` has no isolation,
  // so it must not move to that position.
  p.diagnostics = {bare, full, whole};
  return p;
}

// Builds the integer byte by byte, lowest first, so the expected bytes do not depend on the
// machine: le64(6) is 6 followed by seven zeros. Counts, text lengths and span fields are all
// written this way.
cs::Bytes le64(std::uint64_t v) {
  cs::Bytes b(8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
void append(cs::Bytes& to, const cs::Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// The error text is only evaluated when the expectation fails. An empty tree is returned then, so
// the caller's comparison fails as well instead of reading a missing value.
ParsedStatements decode_statements(cs::ByteView bytes) {
  auto r = cs::decode_record<ParsedStatements>(bytes, read_parsed_statements);
  EXPECT_TRUE(r.has_value()) << r.error().display();
  return r.value_or(ParsedStatements{});
}
// Returns a marker when decoding succeeds, so a corrupt record that is accepted shows up as a text
// mismatch in the calling test.
std::string decode_error(cs::ByteView bytes) {
  auto r = cs::decode_record<ParsedStatements>(bytes, read_parsed_statements);
  return r.has_value() ? std::string("<decoded>") : r.error().display();
}
cs::Bytes encode_statements(const ParsedStatements& p) {
  return cs::encode_record([&](auto& out) { write_parsed_statements(out, p); });
}

TEST(ParseCacheEntry, RoundTripsEveryRecordKind) {
  const ParseCacheEntry entry{"0.0.21", kKey, every_record_kind()};
  const cs::Bytes bytes = encode_parse_cache_entry(entry);
  auto back = decode_parse_cache_entry(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(back->version, "0.0.21");
  EXPECT_EQ(back->content_key, kKey);
  EXPECT_EQ(back->result, entry.result);
  // The overload taking separate fields must give the same bytes as the one taking an entry, since
  // the lookup test writes its entries through it.
  EXPECT_EQ(encode_parse_cache_entry("0.0.21", kKey, entry.result), bytes);

  // The file starts with length 6 and "0.0.21", then length 64 and the key.
  cs::Bytes head = le64(6);
  for (char c : std::string("0.0.21")) head.push_back(static_cast<std::uint8_t>(c));
  append(head, le64(64));
  // Guards the comparison below, which reads `head.size()` bytes from `bytes`. The head is 8 + 6 +
  // 8 = 22 bytes, and the 64 key characters follow it.
  ASSERT_GT(bytes.size(), head.size() + 64);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));

  // Bytes after a complete entry are ignored: decoding stops where the record ends and does not
  // demand the end of the input.
  cs::Bytes extended = bytes;
  append(extended, cs::Bytes{0xFF, 0xFF, 7});
  auto with_tail = decode_parse_cache_entry(extended);
  ASSERT_TRUE(with_tail.has_value());
  EXPECT_EQ(with_tail->result, entry.result);
}

// A lookup has three results: the tree, a success holding no value when the entry belongs to
// another version or key, and an error when the bytes are damaged. Callers can thus tell a plain
// miss from a broken file.
TEST(ParseCacheEntry, LookupDecodesOnlyItsOwnVersionAndKey) {
  const ParsedStatements result = every_record_kind();
  const cs::Bytes good = encode_parse_cache_entry("0.0.21", kKey, result);
  // The header takes 22 + 64 = 86 bytes and the sample tree is far larger than that, so half of
  // the entry still holds a matching version and key. The failure therefore has to come from the
  // body.
  const cs::Bytes half(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  // Twenty bytes hold the whole version (8 + 6 = 14) and six of the eight bytes of the key's
  // length, so the cut falls inside the header.
  const cs::Bytes head_cut(good.begin(), good.begin() + 20);
  enum class Outcome { Result, OtherEntry, Damaged };
  const struct {
    const char* name;
    cs::Bytes bytes;
    Outcome outcome;
  } cases[] = {
      {"its own entry", good, Outcome::Result},
      {"older version", encode_parse_cache_entry("0.0.20", kKey, result), Outcome::OtherEntry},
      {"other key", encode_parse_cache_entry("0.0.21", std::string(64, 'b'), result), Outcome::OtherEntry},
      {"body cut short", half, Outcome::Damaged},
      {"header cut short", head_cut, Outcome::Damaged},
      {"empty", {}, Outcome::Damaged},
  };
  for (const auto& c : cases) {
    auto r = decode_parse_cache_result(c.bytes, "0.0.21", kKey);
    switch (c.outcome) {
      case Outcome::Result:
        // The outer value says that the bytes were readable, the inner one that the entry was the
        // one asked for. Both are needed before the double dereference below.
        ASSERT_TRUE(r.has_value() && r->has_value()) << c.name;
        EXPECT_EQ(**r, result) << c.name;
        break;
      case Outcome::OtherEntry:
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_FALSE(r->has_value()) << c.name;
        break;
      case Outcome::Damaged:
        EXPECT_FALSE(r.has_value()) << c.name;
        break;
    }
  }
}

TEST(ParseCacheEntry, EmbeddedStatementsLeaveTheReaderAfterThem) {
  // A record that holds a statement list between other fields: the field after the list must
  // be read from exactly where the list ends.
  const ParsedStatements p = every_record_kind();
  const cs::Bytes bytes = cs::encode_record([&](auto& out) {
    out.text("before");
    write_statements(out, p.statements);
    // The two constants act as sentinels. If a reader consumed one byte too many or too few, the
    // number read after it would differ.
    out.u64(0xC0FFEE);
    write_isolation(out, *p.diagnostics[1].isolation);
    out.u64(0xBEEF);
  });
  auto r = cs::decode_record<bool>(bytes, [&](cs::BinaryReader& in) {
    EXPECT_EQ(in.text(), "before");
    EXPECT_EQ(read_statements(in), p.statements);
    EXPECT_EQ(in.u64(), 0xC0FFEEu);
    EXPECT_EQ(read_isolation(in), *p.diagnostics[1].isolation);
    EXPECT_EQ(in.u64(), 0xBEEFu);
    return true;
  });
  ASSERT_TRUE(r.has_value()) << r.error().display();
}

// Builds records by hand to find the exact depth at which a given limit starts to refuse. Three
// levels hold two nested values and pass with limit 2; four levels hold three and fail. A lone
// comment holds no value, while a single block already exceeds limit 0.
TEST(ParseCacheEntry, NestingLimitOfTheReaderApplies) {
  // Items holding blocks, `levels` values deep; each value counts one level.
  auto nested = [](int levels) {
    cs::Bytes b = le64(1);
    for (int i = 0; i < levels - 1; ++i) {
      append(b, cs::Bytes{1, 0, 0, 0, 1, 0, 0, 0});  // Item, Block
      append(b, le64(1));
    }
    // Variant 2 with an empty text, followed by the six integers of its span.
    append(b, cs::Bytes{2, 0, 0, 0});  // innermost: a comment
    append(b, le64(0));
    for (int i = 0; i < 6; ++i) append(b, le64(1));
    // A block's span and its item's span come after the contents, so the nesting is closed from
    // the inside out with 6 + 6 integers per level. Without them the record would end early and
    // the fitting cases would fail for the wrong reason.
    for (int i = 0; i < levels - 1; ++i)
      for (int j = 0; j < 12; ++j) append(b, le64(1));  // block span, item span
    append(b, le64(0));                                 // no diagnostics
    return b;
  };
  for (const auto& [levels, limit, fits] : std::vector<std::tuple<int, std::size_t, bool>>{
           {3, 2, true}, {4, 2, false}, {1, 1, true}, {2, 0, false}}) {
    // `levels - 1` values: the comment holds none.
    auto r = cs::decode_record<ParsedStatements>(nested(levels), read_parsed_statements, limit);
    EXPECT_EQ(r.has_value(), fits) << levels << " levels, limit " << limit;
    // Checking `r` again keeps `error()` from being called on a value when a record that should be
    // refused was decoded.
    if (!fits && !r) {
      EXPECT_EQ(r.error().kind(), cs::DecodeError::Kind::TooDeep);
    }
  }
}

// Compares a whole record with literal bytes, so a layout change that writer and reader share is
// still noticed. The 61 bytes of the comment are 4 for the variant, 8 for the text length, 1 for
// the text and 48 for the span.
TEST(ParseCacheEntry, WireLayoutOfAComment) {
  ParsedStatements p;
  p.statements.push_back(AstStatement::comment("x", SpanRange{Span{1, 1, 0}, Span{1, 2, 1}}));
  const cs::Bytes bytes = encode_statements(p);
  cs::Bytes expected = le64(1);
  append(expected, cs::Bytes{2, 0, 0, 0});
  append(expected, le64(1));
  expected.push_back('x');
  // Start line, column and offset, then the same three for the end, each widened to 64 bits.
  for (std::uint64_t v : {1, 1, 0, 1, 2, 1}) append(expected, le64(v));
  append(expected, le64(0));
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), 8u + 61u + 8u);
}

TEST(ParseCacheEntry, DiagnosticWithoutRepairOrIsolationSize) {
  ParsedStatements p;
  p.diagnostics.push_back(ParseDiagnostic{ParseDiagnosticCode::MissingValue, "assignment has no value", range(1, 1, 0, 3),
                                          std::nullopt, std::nullopt});
  const cs::Bytes bytes = encode_statements(p);
  // Two counts of 8 bytes, for no statements and one diagnostic, then code 4, message length 8,
  // message 23, span 48 and one byte for each absent optional: 101 bytes in all.
  EXPECT_EQ(bytes.size(), 8u + 8u + (4 + 8 + 23 + 48 + 1 + 1));
  // An absent optional is a single zero byte. The last one belongs to the isolation and the one
  // before it to the repair, which the corrupt-tag test relies on.
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  EXPECT_EQ(decode_statements(bytes), p);
}

TEST(ParseCacheEntry, IsolationAndRepairPiecesRoundTrip) {
  const doc::Isolation whole{"dropped_def", 20, {doc::RepairProposal{doc::SourceRepairEdit::InsertedOpeningBrace, 3, 4, 5}}, std::nullopt};
  const cs::Bytes bytes = cs::encode_record([&](auto& out) { write_isolation(out, whole); });
  // The terms are the name's length, its 11 characters, the number 20, the proposal count, one
  // proposal (a 4-byte edit and three 8-byte integers) and the tag of the absent range.
  EXPECT_EQ(bytes.size(), 8u + 11 + 8 + 8 + 28 + 1) << "a proposal takes 28 bytes, an absent range one";
  EXPECT_EQ(bytes.back(), 0);
  EXPECT_EQ(cs::decode_record<doc::Isolation>(bytes, [](cs::BinaryReader& r) { return read_isolation(r); }).value(), whole);

  const doc::SourceRepair repair{doc::SourceRepairEdit::ClosedStringAtLineEnd, doc::SourceRepairEvidence::NothingLost};
  const cs::Bytes rb = cs::encode_record([&](auto& out) { write_source_repair(out, repair); });
  // Two 32-bit variant indices, 4 for the edit and 1 for the evidence. Reordering either
  // enumeration can change the stored bytes.
  EXPECT_EQ(rb, (cs::Bytes{4, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(cs::decode_record<doc::SourceRepair>(rb, [](cs::BinaryReader& r) { return read_source_repair(r); }).value(), repair);

  const ParsedStatements p = every_record_kind();
  const cs::Bytes sb = cs::encode_record([&](auto& out) { write_statements(out, p.statements); });
  EXPECT_EQ(cs::decode_record<std::vector<AstStatement>>(sb, [](cs::BinaryReader& r) { return read_statements(r); }).value(),
            p.statements);
}

// Each record stops right after its bad part, or is otherwise complete, so the reader has to
// reject the value itself; reading on first would give an end-of-file error instead of the
// expected text.
TEST(ParseCacheEntry, CorruptRecordsFailWithTheirTexts) {
  auto statement_bytes = [](std::uint32_t variant) {
    cs::Bytes b = le64(1);
    append(b, cs::Bytes{static_cast<std::uint8_t>(variant), 0, 0, 0});
    return b;
  };
  EXPECT_EQ(decode_error(statement_bytes(3)), "invalid value: integer `3`, expected variant index 0 <= i < 3");

  cs::Bytes scalar = statement_bytes(1);
  append(scalar, cs::Bytes{0, 0, 0, 0, 4, 0, 0, 0});  // Item -> Scalar -> ScalarValue index 4
  EXPECT_EQ(decode_error(scalar), "invalid value: integer `4`, expected variant index 0 <= i < 4");

  cs::Bytes flag = statement_bytes(1);
  append(flag, cs::Bytes{0, 0, 0, 0, 3, 0, 0, 0, 7});  // Bool with byte 7
  EXPECT_EQ(decode_error(flag), "invalid u8 while decoding bool, expected 0 or 1, found 7");

  cs::Bytes code = le64(0);
  append(code, le64(1));
  append(code, cs::Bytes{10, 0, 0, 0});
  EXPECT_EQ(decode_error(code), "invalid value: integer `10`, expected variant index 0 <= i < 10");

  // A diagnostic whose repair tag is 2.
  ParsedStatements one;
  one.diagnostics.push_back(ParseDiagnostic{ParseDiagnosticCode::MissingValue, "m", range(1, 1, 0, 1), std::nullopt, std::nullopt});
  cs::Bytes tag = encode_statements(one);
  tag[tag.size() - 2] = 2;
  EXPECT_EQ(decode_error(tag), "tag for enum is not valid, found 2");

  // A comment with an empty text whose start line is 2^33, which does not fit the 32-bit fields of
  // a span. Five valid integers complete the span, so the record does not fail for lack of bytes.
  cs::Bytes big_line = statement_bytes(2);
  append(big_line, le64(0));
  append(big_line, le64(std::uint64_t{1} << 33));
  for (int i = 0; i < 5; ++i) append(big_line, le64(1));
  EXPECT_NE(decode_error(big_line).find("source position"), std::string::npos);
}

// Tries each proper prefix, from no bytes to one byte short. A cut must give an error and never a
// shorter tree, and the message must be one of the two end-of-input forms.
TEST(ParseCacheEntry, EveryTruncationFails) {
  const cs::Bytes full = encode_parse_cache_entry(ParseCacheEntry{"0.0.21", kKey, every_record_kind()});
  for (std::size_t len = 0; len < full.size(); ++len) {
    auto r = decode_parse_cache_entry(cs::ByteView(full.data(), len));
    ASSERT_FALSE(r.has_value()) << len;
    const std::string& m = r.error().display();
    EXPECT_TRUE(m == "io error: unexpected end of file" || m == "io error: ") << len << ": " << m;
  }
}

TEST(ParseCacheEntry, HugeCountsAndDeepNestingAreRefused) {
  // Claims 2^40 statements but supplies three bytes. The count must not be believed: the expected
  // error is the end of the input.
  cs::Bytes huge = le64(std::uint64_t{1} << 40);
  append(huge, cs::Bytes{1, 2, 3});
  EXPECT_EQ(decode_error(huge), "io error: unexpected end of file");

  // Items holding blocks holding one item each, far deeper than the parser ever nests.
  cs::Bytes deep = le64(1);
  // The closing spans are left out, so a decoder without a limit would report the end of the
  // input. The error kind shows that the default limit stopped it first.
  const int depth = 5000;
  for (int i = 0; i < depth; ++i) {
    append(deep, cs::Bytes{1, 0, 0, 0, 1, 0, 0, 0});  // Item, Block
    append(deep, le64(1));                            // one item inside
  }
  auto r = cs::decode_record<ParsedStatements>(deep, read_parsed_statements);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), cs::DecodeError::Kind::TooDeep);
}

TEST(ParseCacheEntry, ParserNestingLimitFitsTheDecoderLimit) {
  // The deepest tree the parser builds must survive the cache.
  std::string text;
  // Produces `a = { a = { ... } }` nested as deep as the parser allows. If that constant is raised
  // beyond the decoder's default limit, this test fails, so the two have to change together.
  for (std::size_t i = 0; i < parser::kMaxNestingDepth; ++i) text += "a = { ";
  for (std::size_t i = 0; i < parser::kMaxNestingDepth; ++i) text += "} ";
  const ParsedStatements parsed = parser::parse_unrecovered_statements(parser::ScriptSyntax::Clausewitz, text);
  EXPECT_EQ(decode_statements(encode_statements(parsed)), parsed);
}

// Randomised mutation of valid records: no crash, no runaway allocation, and whatever decodes
// re-encodes to a record that decodes equal.
TEST(ParseCacheEntry, MutatedRecordsNeverCrash) {
  const cs::Bytes valid = encode_parse_cache_entry(ParseCacheEntry{"0.0.21", kKey, every_record_kind()});
  // The fixed seed and the plain modulo, in place of library distributions, make a failing round
  // repeatable by its number.
  std::mt19937_64 rng(20261214);
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    cs::Bytes b = valid;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // `at` is drawn from the current size, which earlier edits may have changed.
      const std::size_t at = rng() % b.size();
      switch (rng() % 5) {
        case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 2: b.resize(at); break;
        case 3: {  // plant a huge count or length
          // Either all bits set or a power of two from 2^20 to 2^59. The edit does nothing when
          // fewer than eight bytes remain at the position.
          const std::uint64_t v = rng() % 2 ? ~std::uint64_t{0} : (std::uint64_t{1} << (20 + rng() % 40));
          if (at + 8 <= b.size()) std::memcpy(b.data() + at, &v, 8);
          break;
        }
        default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng() % 4)); break;
      }
      // A truncation at position 0 empties the record, and the next edit would then take a
      // remainder by zero.
      if (b.empty()) break;
    }
    auto r = decode_parse_cache_entry(b);
    // A refusal is a valid outcome here. Only records that still decode go on to the second round
    // trip.
    if (!r) continue;
    ++decoded;
    auto again = decode_parse_cache_entry(encode_parse_cache_entry(*r));
    ASSERT_TRUE(again.has_value()) << "round " << round;
    ASSERT_EQ(again->result, r->result) << "round " << round;
  }
  // Without this the loop would also pass if each mutated record were refused and the second round
  // trip never ran.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace kelm::game::eu4::script::parse_cache

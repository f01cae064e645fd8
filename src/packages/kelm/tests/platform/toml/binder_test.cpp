/*
 * Checks the binder that reads TOML text into records described by field tables, and the messages
 * it gives when the text does not fit. The reader of the sample record gets each known key as an
 * index into the field table, picks the typed reader for it and stores the value as text in a map.
 * Many tests go through a helper that reduces a read to ok or an error message, so a case is one
 * input and one output. The last two tests look at error positions and at reading without a field
 * table.
 */
#include "kelm/platform/toml/binder.h"

#include "kelm/util/expected.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>

namespace kelm::platform::toml {
namespace {

// A record touching every kind of field the binder offers; values are kept as text so that
// cases compare in one line.
constexpr std::string_view kKinds[] = {"alpha", "beta", "gamma"};
// The parts of an entry are the name, an optional second spelling and whether the field is
// required. Here x must be present and y may be left out.
constexpr FieldSpec kInnerFields[] = {{"x", {}, true}, {"y"}};
constexpr RecordSpec kInner{"Inner", kInnerFields};
constexpr FieldSpec kLooseFields[] = {{"mod", "mod_id", true}, {"dep", "dep_id", true}, {"note"}};
constexpr RecordSpec kLoose{"Loose", kLooseFields, UnknownKeys::ignore};
// The order matters twice: the switch in read_sample goes by these positions, and the
// unknown-field message lists the names in this order with the alias after its field.
constexpr FieldSpec kSampleFields[] = {{"id", {}, true}, {"count"}, {"small"}, {"delta"},
                                       {"on", "enabled"},  {"kind"},  {"inner"}, {"loose"},
                                       {"words"}};
constexpr RecordSpec kSample{"Sample", kSampleFields};

using Got = std::map<std::string, std::string>;

// The map key comes from the field table, not from the document. KELM_TRY leaves the callback with
// the error when the value is no string, and read_record passes it on.
Read<void> read_inner(Node node, Got& got, const std::string& prefix) {
  return read_record(node, kInner, [&](std::size_t field, Node value) -> Read<void> {
    got[prefix + std::string(kInnerFields[field].name)] = KELM_TRY(read_string(value));
    return {};
  });
}

Read<void> read_loose(Node node, Got& got) {
  return read_record(node, kLoose, [&](std::size_t field, Node value) -> Read<void> {
    // The index is the same for both spellings, so mod_id is stored as loose.mod.
    got["loose." + std::string(kLooseFields[field].name)] = KELM_TRY(read_string(value));
    return {};
  });
}

// Reads the whole sample or returns the first error. Nested records write into the same map under
// a prefix, so inner = { x = 'p' } gives inner.x = p, and optional fields that are absent leave no
// entry.
Read<Got> read_sample(std::string_view text) {
  return read_document<Got>(text, [](Node root) -> Read<Got> {
    Got got;
    // Without this check an error from a field would be lost and a half-filled map returned as
    // success.
    KELM_TRY_VOID(read_record(root, kSample, [&](std::size_t field, Node value) -> Read<void> {
      const std::string name(kSampleFields[field].name);
      // Case numbers are positions in kSampleFields; moving a field there means renumbering here.
      switch (field) {
        case 0: got[name] = KELM_TRY(read_string(value)); break;
        case 1: got[name] = std::to_string(KELM_TRY(read_u64(value))); break;
        case 2: got[name] = std::to_string(KELM_TRY(read_u32(value))); break;
        case 3: got[name] = std::to_string(KELM_TRY(read_i32(value))); break;
        case 4: got[name] = KELM_TRY(read_bool(value)) ? "true" : "false"; break;
        case 5: got[name] = std::string(kKinds[KELM_TRY(read_enum(value, kKinds))]); break;
        case 6: return read_inner(value, got, "inner.");
        case 7: return read_loose(value, got);
        case 8: {
          auto words = KELM_TRY(read_list<std::string>(value, read_string));
          // Each word gets a closing semicolon, so ['x', 'y'] becomes x;y; while an empty list
          // adds no entry.
          for (const auto& w : words) got[name] += w + ";";
          break;
        }
      }
      return {};
    }));
    return got;
  });
}

std::string message_of(std::string_view text) {
  const auto read = read_sample(text);
  if (read) return "ok";
  return read.error().message();
}

struct Case {
  std::string_view text;
  std::string_view message;
};

void expect_messages(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

TEST(TomlBinder, ReportsEachConventionWithItsMessage) {
  // Type and value errors differ: 1.5 and even 2.0 are the wrong type for an integer, while -1 is
  // an integer outside u64. on and enabled are one field, so giving both is a duplicate under the
  // main name. In the last row the TOML parser refuses the text before the binder sees it.
  const Case cases[] = {
      {"id = 'a'\nzz = 1", "unknown field `zz`, expected one of `id`, `count`, `small`, `delta`, `on`, "
                           "`enabled`, `kind`, `inner`, `loose`, `words`"},
      {"count = 1", "missing field `id`"},
      {"id = 'a'\non = true\nenabled = false", "duplicate field `on`"},
      {"id = 5", "invalid type: integer `5`, expected a string"},
      {"id = 'a'\non = 'yes'", "invalid type: string \"yes\", expected a boolean"},
      {"id = 'a'\ncount = 1.5", "invalid type: floating point `1.5`, expected u64"},
      {"id = 'a'\ncount = 2.0", "invalid type: floating point `2.0`, expected u64"},
      {"id = 'a'\ncount = [1]", "invalid type: sequence, expected u64"},
      {"id = 'a'\ncount = {}", "invalid type: map, expected u64"},
      {"id = 'a'\nwords = 'x'", "invalid type: string \"x\", expected a sequence"},
      {"id = 'a'\ninner = 5", "invalid type: integer `5`, expected struct Inner"},
      {"id = 'a'\ncount = -1", "invalid value: integer `-1`, expected u64"},
      {"id = 'a'\ninner = []", "invalid length 0, expected struct Inner with 2 elements"},
      {"id = 'a'\nkind = 'delta'", "unknown variant `delta`, expected one of `alpha`, `beta`, `gamma`"},
      {"id = 'a'\nkind = 3", "wanted string or table"},
      {"id = 'a'\nid = 'b'", "Error while parsing key-value pair: cannot redefine existing string 'id'"},
  };
  expect_messages(cases);
}

TEST(TomlBinder, NamesExpectedKeysAsOneTwoOrMany) {
  constexpr std::string_view one[] = {"a"};
  constexpr std::string_view two[] = {"a", "b"};
  constexpr std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(expected_names(one), "`a`");
  EXPECT_EQ(expected_names(two), "`a` or `b`");
  EXPECT_EQ(expected_names(three), "one of `a`, `b`, `c`");
  EXPECT_EQ(message_of("id = 'a'\ninner = { x = 'x', z = 1 }"), "unknown field `z`, expected `x` or `y`");
}

TEST(TomlBinder, AliasesAndIgnoringRecords) {
  const auto read = read_sample("id = 'a'\nenabled = false\nloose = { mod_id = 'm', dep = 'd', why = [1, {a = 2}] }");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->at("on"), "false");
  EXPECT_EQ(read->at("loose.mod"), "m");
  EXPECT_EQ(read->at("loose.dep"), "d");
  EXPECT_FALSE(read->contains("loose.note"));
  // A duplicate is reported by main name, in whichever order the spellings come. With both
  // required fields missing, the first in the table, mod, is named.
  const Case cases[] = {
      {"id = 'a'\nloose = { mod = 'm', mod_id = 'n', dep = 'd' }", "duplicate field `mod`"},
      {"id = 'a'\nloose = { dep_id = 'd', dep = 'e', mod = 'm' }", "duplicate field `dep`"},
      {"id = 'a'\nloose = { dep = 'd' }", "missing field `mod`"},
      {"id = 'a'\nloose = {}", "missing field `mod`"},
      {"id = 'a'\nloose = { mod = 'm' }", "missing field `dep`"},
  };
  expect_messages(cases);
}

TEST(TomlBinder, ReadsTheArrayFormByPosition) {
  // Elements go to fields by position and extra ones are not read: the 4 in inner would fail as a
  // string. loose stops before note, which is optional.
  const auto full = read_sample("id = 'a'\ninner = ['p', 'q', 'ignored', 4]\nloose = ['m', 'd']");
  ASSERT_TRUE(full) << full.error().display();
  EXPECT_EQ(full->at("inner.x"), "p");
  EXPECT_EQ(full->at("inner.y"), "q");
  EXPECT_EQ(full->at("loose.mod"), "m");
  const auto short_optional = read_sample("id = 'a'\ninner = ['p']");
  ASSERT_TRUE(short_optional);
  EXPECT_FALSE(short_optional->contains("inner.y"));
  // The length in the message counts all fields, optional ones too: Loose needs two elements but
  // the text says 3.
  const Case cases[] = {
      {"id = 'a'\nloose = ['m']", "invalid length 1, expected struct Loose with 3 elements"},
      {"id = 'a'\nloose = []", "invalid length 0, expected struct Loose with 3 elements"},
      {"id = 'a'\ninner = [1]", "invalid type: integer `1`, expected a string"},
      {"id = 'a'\ninner = 'x'", "invalid type: string \"x\", expected struct Inner"},
  };
  expect_messages(cases);
}

TEST(TomlBinder, ReadsEnumerationsAsStringsOrOneKeyTables) {
  // In the table form the single key is the variant and its value must be an empty table or array.
  // Names are matched by exact case, so Beta is unknown.
  const Case cases[] = {
      {"id = 'a'\nkind = 'beta'", "ok"},
      {"id = 'a'\nkind = { beta = {} }", "ok"},
      {"id = 'a'\nkind = { gamma = [] }", "ok"},
      {"id = 'a'\nkind = 'Beta'", "unknown variant `Beta`, expected one of `alpha`, `beta`, `gamma`"},
      {"id = 'a'\nkind = { zeta = {} }", "unknown variant `zeta`, expected one of `alpha`, `beta`, `gamma`"},
      {"id = 'a'\nkind = {}", "wanted exactly 1 element, found 0 elements"},
      {"id = 'a'\nkind = { alpha = {}, beta = {} }", "wanted exactly 1 element, more than 1 element"},
      {"id = 'a'\nkind = { alpha = { x = 1 } }", "expected empty table"},
      {"id = 'a'\nkind = { alpha = [1] }", "expected empty array"},
      {"id = 'a'\nkind = { alpha = 'x' }", "expected table, found string"},
      {"id = 'a'\nkind = { alpha = 1 }", "expected table, found integer"},
      {"id = 'a'\nkind = true", "wanted string or table"},
      {"id = 'a'\nkind = ['alpha']", "wanted string or table"},
  };
  expect_messages(cases);
}

TEST(TomlBinder, RefusesDateTimesInEveryPosition) {
  // The binder treats a date-time as a map with one special key. Plain readers therefore report a
  // map, Inner refuses the key, and Loose skips it and then misses mod.
  const Case cases[] = {
      {"id = 1979-05-27", "invalid type: map, expected a string"},
      {"id = 'a'\ncount = 07:32:00", "invalid type: map, expected u64"},
      {"id = 'a'\non = 1979-05-27T07:32:00Z", "invalid type: map, expected a boolean"},
      {"id = 'a'\nwords = 1979-05-27T07:32:00", "invalid type: map, expected a sequence"},
      {"id = 'a'\nwords = ['x', 1979-05-27]", "invalid type: map, expected a string"},
      {"id = 'a'\ninner = 1979-05-27", "unknown field `$__toml_private_datetime`, expected `x` or `y`"},
      // A record that ignores unknown keys reports its first missing field instead.
      {"id = 'a'\nloose = 1979-05-27", "missing field `mod`"},
      {"id = 'a'\nkind = 1979-05-27", "wanted string or table"},
  };
  expect_messages(cases);
}

TEST(TomlBinder, ChecksIntegerRanges) {
  // The values sit at the limits or one past them: 4294967295 is 2^32 - 1, and the i32 range runs
  // from -2^31 to 2^31 - 1. For u64 the highest input is 2^63 - 1, the top of TOML's signed 64-bit
  // integers.
  const Case cases[] = {
      {"id = 'a'\nsmall = 4294967295", "ok"},
      {"id = 'a'\nsmall = 4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"id = 'a'\nsmall = -1", "invalid value: integer `-1`, expected u32"},
      {"id = 'a'\ndelta = -2147483648", "ok"},
      {"id = 'a'\ndelta = 2147483647", "ok"},
      {"id = 'a'\ndelta = 2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"id = 'a'\ndelta = -2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"id = 'a'\ncount = 9223372036854775807", "ok"},
      {"id = 'a'\ncount = 0", "ok"},
      {"id = 'a'\ncount = -9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64"},
  };
  expect_messages(cases);
}

TEST(TomlBinder, TakesKeysInByteOrder) {
  // Id shows that capitals are not folded: the key is unknown, and that is reported before the
  // missing id.
  const Case cases[] = {
      // Unknown `aaa` sorts before the bad value of `count`, whatever the document order.
      {"id = 'a'\ncount = -1\naaa = 1", "unknown field `aaa`, expected one of `id`, `count`, `small`, "
                                        "`delta`, `on`, `enabled`, `kind`, `inner`, `loose`, `words`"},
      // A bad value sorts before unknown `zzz`.
      {"zzz = 1\nid = 'a'\ncount = -1", "invalid value: integer `-1`, expected u64"},
      // Missing fields are reported only after every present key was read.
      {"zzz = 1", "unknown field `zzz`, expected one of `id`, `count`, `small`, `delta`, `on`, "
                  "`enabled`, `kind`, `inner`, `loose`, `words`"},
      {"Id = 'a'", "unknown field `Id`, expected one of `id`, `count`, `small`, `delta`, `on`, "
                   "`enabled`, `kind`, `inner`, `loose`, `words`"},
  };
  expect_messages(cases);
}

TEST(TomlBinder, RendersLineColumnKeyChainAndSourceLine) {
  // y = 12 is the fifth line, counting the blank one and the header, and the value starts at
  // column 5; the two carets cover its two digits.
  const auto read = read_sample("id = 'a'\n\n[inner]\nx = 'p'\ny = 12\n");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().dotted_path(), "inner.y");
  EXPECT_EQ(read.error().display(),
            "TOML parse error at line 5, column 5, in `inner.y`\n"
            "  |\n"
            "5 | y = 12\n"
            "  |     ^^\n"
            "invalid type: integer `12`, expected a string");
  const auto unknown = read_sample("id = 'a'\nwords = ['x', 'y', 3]\n");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().dotted_path(), "words[2]");
  ASSERT_TRUE(unknown.error().range());
  EXPECT_EQ(unknown.error().range()->begin, (SourcePosition{2, 20}));
  const auto key = read_sample("id = 'a'\n[inner]\nx = 'p'\nbogus = 1\n");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().range()->begin, (SourcePosition{4, 1}));
  // For an unknown key the range covers the key; the end is one past its five letters.
  EXPECT_EQ(key.error().range()->end, (SourcePosition{4, 6}));
  const auto syntax = read_sample("id = 'a\n");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().display().find("1 | id = 'a"), std::string::npos) << syntax.error().display();
}

TEST(TomlBinder, AnyValueKeepsEveryKind) {
  const auto document = parse_document(
      "s = 'x'\ni = -3\nf = 0.5\nb = true\nd = 1979-05-27\nt = 07:32:00.25\n"
      "dt = 1979-05-27T07:32:00-07:30\na = [1, 'two']\nn = { k = { j = [] } }\n");
  ASSERT_TRUE(document);
  const Table table = read_any_table(document->root());
  ASSERT_EQ(table.size(), 9u);
  // The sorted keys are a, b, d, dt, f, i, n, s, t, which gives the indices 0 to 8 used below.
  EXPECT_EQ(table[0].first, "a");  // byte order of keys
  EXPECT_EQ(table[0].second, Value(Array{Value(1), Value("two")}));
  EXPECT_EQ(table[2].second, Value(DateTime{Date{1979, 5, 27}, std::nullopt, std::nullopt}));
  // The offset is in minutes: -07:30 is -(7 * 60 + 30) = -450.
  EXPECT_EQ(table[3].second,
            Value(DateTime{Date{1979, 5, 27}, Time{7, 32, 0, 0}, std::int16_t{-450}}));
  // A fraction of .25 seconds is 250000000 nanoseconds; without a date and an offset those parts
  // stay empty.
  EXPECT_EQ(table[8].second, Value(DateTime{std::nullopt, Time{7, 32, 0, 250000000}, std::nullopt}));
}

}  // namespace
}  // namespace kelm::platform::toml

/*
 * Checks how a correspondence between the cultures of a base and those of its contributors is
 * inferred and then used on a merged file. The table test feeds catalogues parsed from short texts
 * to build_culture_correspondence and compares renames, group moves and undecided cultures, or the
 * findings returned in their place. Later tests go through infer_file_correspondence, which takes
 * syntax trees and gives no value for a file that is not a culture file, and otherwise findings or
 * a correspondence. That correspondence is then asked for identities, under which an old and a new
 * name meet, and to validate a file.
 */
#include "kelm/merge/transform/culture/correspondence/culture_correspondence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/merge/transform/culture/correspondence/build_correspondence.h"

namespace kelm::merge::transform::culture::correspondence {
namespace {

namespace ast = game::eu4::script::parser;
namespace cultures = game::eu4::cultures;

constexpr std::string_view kCulturePath = "common/cultures/00_cultures.txt";

// Keeps only the tree from the parse result. The path matters, because it decides whether the tree
// counts as a culture file at all.
ast::AstFile culture_file(std::string_view text, std::string_view path = kCulturePath) {
  return ast::parse_clausewitz_content(path, text).first;
}

// A text that is no valid hierarchy fails the test but still yields an empty catalogue, so the
// error is never dereferenced. EXPECT is needed here because an ASSERT cannot leave a function
// that returns a value.
cultures::CultureCatalog catalog_of(std::string_view text) {
  const cultures::CultureDocument documents[] = {{*model::game_path::GamePathBuf::parse(kCulturePath), culture_file(text)}};
  auto parsed = cultures::parse_culture_hierarchy(documents);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : cultures::CultureCatalog{};
}

std::vector<std::string> messages(const CultureFindings& findings) {
  std::vector<std::string> out;
  for (const auto& finding : findings) out.push_back(std::string(finding.code) + ": " + finding.message);
  return out;
}

// "culture: from -> to [field keys]"
std::vector<std::string> moves(const CultureCorrespondence& correspondence) {
  std::vector<std::string> out;
  for (const auto& move : correspondence.group_moves) {
    std::string line = move.culture + ": " + move.from + " -> " + move.to + " [";
    // A block prints as ={} whatever it holds, so `male_names = { m }` becomes `male_names={};`,
    // while a scalar prints with its text.
    for (const auto& [key, value] : move.fields) line += key + (value.is_block() ? "={}" : "=" + std::string(value.scalar().text())) + ";";
    out.push_back(line + "]");
  }
  return out;
}

// What one contributor started from, what it made of it, and the renames reviewed for it. A parent
// other than the root lets a row model a mod built on top of another mod's version.
struct Observation {
  const char* parent;  // nullptr: the root
  const char* child;
  cultures::CultureMapping reviewed;
};

// A rename is inferred when a culture is gone from the child and a new one has an equal block,
// comments and positions aside. With a = { primary = SWE } in the root and b = { primary = SWE }
// in the child, a becomes b. If the only new culture has primary = NOR, a counts as removed and
// nothing is reported.
TEST(CultureCorrespondence, BuilderEdgeCases) {
  using Map = std::map<std::string, std::string>;
  const struct {
    const char* name;
    const char* root;
    std::vector<Observation> observations;
    Map renames;
    // Written as moves() prints them, under the culture's new name: a renamed to b and moved from
    // g to h gives "b: g -> h []". The fields come from the old group in the parent view, so a
    // child that changes g to easterngfx still yields westerngfx.
    std::vector<std::string> moves;
    // If this is not empty the build must fail, and nothing else of the row is compared. In the
    // chain row, m1 turns a into b, and m2, whose parent already has b, turns b into c; a -> b ->
    // c is refused and not shortened to a -> c.
    std::vector<std::string> findings;
    // Cultures whose new name cannot be told: one that matches two candidates, or two that match
    // the same one. They do not fail the build, and a clear rename beside them, such as k -> l,
    // still goes ahead. The default lets the other rows leave this out.
    std::vector<std::string> undecided = {};
  } cases[] = {
      {"a rename equal apart from comments and positions",
       "g = { a = { primary = SWE male_names = { x y } } }",
       {{nullptr, "g = {\n\t# renamed\n\tb = {\n\t\tprimary = SWE # kept\n\t\tmale_names = { x\n y }\n\t}\n}", {}}},
       {{"a", "b"}}, {}, {}},
      {"two indistinguishable candidates leave the culture undecided, the other renames go ahead",
       "g = { a = { primary = SWE } k = { primary = NOR } }",
       {{nullptr, "g = { b = { primary = SWE } c = { primary = SWE } l = { primary = NOR } }", {}}},
       {{"k", "l"}}, {}, {}, {"culture `a` of m1 has indistinguishable rename candidates: `b`, `c`"}},
      {"two cultures matching one candidate are an undecided fusion",
       "g = { a = { primary = SWE } d = { primary = SWE } }",
       {{nullptr, "g = { b = { primary = SWE } }", {}}},
       {}, {}, {}, {"culture `a` of m1 merges into `b` with `d`", "culture `d` of m1 merges into `b` with `a`"}},
      {"one culture matched by two contributors alike is a rename",
       "g = { a = { primary = SWE } }",
       {{nullptr, "g = { b = { primary = SWE } }", {}}, {nullptr, "g = { b = { primary = SWE } }", {}}},
       {{"a", "b"}}, {}, {}},
      {"a removed culture without candidate",
       "g = { a = { primary = SWE } d = { } }",
       {{nullptr, "g = { d = { } e = { primary = NOR } }", {}}},
       {}, {}, {}},
      {"a chain ends the build after the findings made before it",
       "g = { a = { primary = SWE } d = { primary = NOR } }",
       {{nullptr, "g = { b = { primary = SWE } e = { primary = NOR } f = { primary = NOR } }", {}},
        {"g = { b = { primary = SWE } }", "g = { c = { primary = SWE } }", {}}},
       {}, {}, {"unsupported_culture_rename_chain: sequential culture rename chains require review before composing "
                "reference adaptation"}},
      {"coexistence is reported once, for the first contributor keeping both",
       "g = { a = { primary = SWE } }",
       {{nullptr, "g = { a = { primary = SWE } b = { primary = SWE } }", {}},
        {nullptr, "g = { b = { primary = SWE } }", {}},
        {nullptr, "g = { b = { primary = SWE } a = { primary = SWE } }", {}}},
       {}, {}, {"ambiguous_culture_correspondence: culture `a` and proposed rename `b` coexist in a contributor"}},
      {"competing targets of two contributors",
       "g = { a = { primary = SWE } }",
       {{nullptr, "g = { b = { primary = SWE } }", {}}, {nullptr, "g = { c = { primary = SWE } }", {}}},
       {}, {}, {"ambiguous_culture_correspondence: culture `a` has competing rename targets `b` and `c`"}},
      {"a group move carries the old group's fields from the parent view",
       "g = { graphical_culture = westerngfx male_names = { m } a = { } k = { } } h = { l = { } }",
       {{nullptr, "g = { graphical_culture = easterngfx k = { } } h = { l = { } a = { } }", {}}},
       {}, {"a: g -> h [graphical_culture=westerngfx;male_names={};]"}, {}},
      {"a renamed culture moves under its new name",
       "g = { a = { primary = SWE } k = { } } h = { l = { } }",
       {{nullptr, "g = { k = { } } h = { l = { } b = { primary = SWE } }", {}}},
       {{"a", "b"}}, {"b: g -> h []"}, {}},
      {"a reviewed mapping that fails validation returns its findings alone",
       "g = { a = { primary = SWE } d = { primary = NOR } }",
       {{nullptr, "g = { e = { primary = NOR } f = { primary = NOR } }", {}}, {nullptr, "g = { ROOT = { primary = SWE } }", {{"a", "ROOT"}}}},
       {}, {}, {"invalid_culture_mapping: `a` -> `ROOT`: culture mapping endpoint is not a literal identifier or is "
                "ambiguous with an EU4 scope/tag value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A deque leaves its elements in place when it grows at the end, so root and the pointers
    // stored in the triples stay valid. A vector could move the catalogues and leave them
    // dangling.
    std::deque<cultures::CultureCatalog> catalogs;
    const auto& root = catalogs.emplace_back(catalog_of(c.root));
    std::vector<CultureObservationTriple> triples;
    for (const auto& observation : c.observations) {
      const auto* parent = observation.parent ? &catalogs.emplace_back(catalog_of(observation.parent)) : &root;
      // Contributors are numbered from the count of triples before this one is added, so the first
      // is m1, the name that the expected messages quote.
      triples.push_back({parent, &catalogs.emplace_back(catalog_of(observation.child)), observation.reviewed,
                         "m" + std::to_string(triples.size() + 1)});
    }
    const auto built = build_culture_correspondence(root, triples);
    if (!c.findings.empty()) {
      // ASSERT guards the error() call below and ends the whole test, so the rows after a failing
      // one do not run.
      ASSERT_FALSE(built);
      EXPECT_EQ(messages(built.error()), c.findings);
      continue;
    }
    ASSERT_TRUE(built) << ::testing::PrintToString(messages(built.error()));
    EXPECT_EQ(built->renames, c.renames);
    EXPECT_EQ(moves(*built), c.moves);
    // Identities lead from the new name back to the old: for a -> b, the entry of b is a.
    for (const auto& [from, to] : c.renames) EXPECT_EQ(built->identities.at(to), from);
    std::vector<std::string> undecided;
    // The whole list is passed along because the text for a fusion names the other cultures that
    // merge into the same candidate, as in "`a` of m1 merges into `b` with `d`".
    for (const auto& one : built->undecided) undecided.push_back(describe_undecided_rename(one, built->undecided));
    EXPECT_EQ(undecided, c.undecided);
    // An undecided culture and its candidates keep identities of their own.
    for (const auto& one : built->undecided) {
      EXPECT_EQ(built->identities.at(one.culture), one.culture);
      for (const auto& candidate : one.candidates) EXPECT_EQ(built->identities.at(candidate), candidate);
    }
  }
}

// Recording the same target again is silent. A different target adds a finding and also overwrites
// the first, so the map ends with c and shows no trace of b; a caller has to look at the findings
// to notice the conflict.
TEST(CultureCorrespondence, RecordRenameReplacesACompetingTarget) {
  std::map<std::string, std::string> renames;
  CultureFindings findings;
  record_rename(renames, findings, "a", "b");
  record_rename(renames, findings, "a", "b");
  EXPECT_TRUE(findings.empty());
  record_rename(renames, findings, "a", "c");
  EXPECT_EQ(renames, (std::map<std::string, std::string>{{"a", "c"}}));
  EXPECT_EQ(messages(findings),
            std::vector<std::string>{"ambiguous_culture_correspondence: culture `a` has competing rename targets `b` and `c`"});
}

// The correspondence a mod gives by renaming `a` to `b` with an unchanged block.
std::shared_ptr<const CultureCorrespondence> renaming_a_to_b() {
  // c is the same on both sides, which gives the later tests a culture that keeps its own identity
  // beside the renamed one.
  const auto base = culture_file("g = { a = { primary = SWE } c = { } }");
  const auto mod = culture_file("g = { b = { primary = SWE } c = { } }");
  const ast::AstFile* contributors[] = {&mod};
  auto inferred = infer_file_correspondence(base, contributors);
  // The outer value says that the file is a culture file, the inner one that its versions gave a
  // correspondence. Both must hold for the double dereference below.
  EXPECT_TRUE(inferred && *inferred);
  return std::make_shared<const CultureCorrespondence>(std::move(**inferred));
}

// To get a key, a node must be a block, lie directly inside a known group and have a known culture
// name. Each call that expects nullopt breaks one of these conditions.
TEST(CultureCorrespondence, OldAndNewNameShareOneSemanticKey) {
  const auto correspondence = renaming_a_to_b();
  // Only the values of these two statements are used, one a block and one a scalar, so their own
  // names play no part.
  const auto block = culture_file("x = { }").statements.front();
  const auto scalar = culture_file("primary = SWE").statements.front();
  const std::string_view in_group[] = {"g"};
  const std::string_view in_other[] = {"other"};
  const std::string_view too_deep[] = {"g", "a"};
  // The key is built from the old name, so a contributor that still says a and one that says b
  // refer to the same entity.
  const auto key = kernel::tree::SemanticKey::unscoped("eu4.culture", "a");
  EXPECT_EQ(correspondence->entity_identity(in_group, "a", block.value()), key);
  EXPECT_EQ(correspondence->entity_identity(in_group, "b", block.value()), key);
  EXPECT_EQ(correspondence->entity_identity(in_group, "c", block.value()),
            kernel::tree::SemanticKey::unscoped("eu4.culture", "c"));
  EXPECT_EQ(correspondence->entity_identity(in_group, "b", scalar.value()), std::nullopt);
  EXPECT_EQ(correspondence->entity_identity(in_other, "b", block.value()), std::nullopt);
  EXPECT_EQ(correspondence->entity_identity(too_deep, "b", block.value()), std::nullopt);
  // With no enclosing group, g is itself a group and not a culture, so it gets no culture key.
  EXPECT_EQ(correspondence->entity_identity({}, "g", block.value()), std::nullopt);
  EXPECT_EQ(correspondence->entity_identity(in_group, "unknown", block.value()), std::nullopt);
}

TEST(CultureCorrespondence, ValidateRefusesBothNamesAndABrokenHierarchy) {
  const auto correspondence = renaming_a_to_b();
  EXPECT_EQ(correspondence->validate(culture_file("g = { b = { primary = SWE } c = { } }")), std::nullopt);
  // Both names lead to eu4.culture:a, so a file holding both would have two entities under one
  // key.
  EXPECT_EQ(correspondence->validate(culture_file("g = { a = { } b = { } }")),
            "culture correspondence needs review: [CultureFinding { code: \"ambiguous_culture_correspondence\", "
            "message: \"cultures `a` and `b` share canonical identity eu4.culture:a; correspondence needs review\", "
            "location: None }]");
  // A scalar at the top level stands where a group block is expected, so the hierarchy check fails
  // before identities are compared.
  const auto broken = correspondence->validate(culture_file("primary = SWE"));
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->starts_with("invalid culture hierarchy: [CultureFinding { code: \"malformed_culture_hierarchy\""))
      << *broken;
}

TEST(CultureCorrespondence, OnlyCultureDocumentsTakePart) {
  const auto correspondence = renaming_a_to_b();
  const struct {
    const char* path;
    // Expected both of applies_to and of whether inference gives a value. Subfolders of
    // common/cultures count, while common/culture_conversion does not, although the two names
    // begin alike.
    bool culture;
  } cases[] = {
      {"common/cultures/00_cultures.txt", true},
      {"common/cultures/sub/x.txt", true},
      {"common/culture_conversion/x.txt", false},
      {"common/religions/00_religion.txt", false},
      {"history/countries/SWE - Sweden.txt", false},
  };
  const auto mod = culture_file("g = { b = { } }");
  const ast::AstFile* contributors[] = {&mod};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(correspondence->applies_to(*model::game_path::GamePath::parse(c.path)), c.culture);
    // Only the base tree takes the row's path. The contributor keeps the default culture path, so
    // it is the base's path that rules the other files out.
    EXPECT_EQ(infer_file_correspondence(culture_file("g = { a = { } }", c.path), contributors).has_value(), c.culture);
  }
}

TEST(CultureCorrespondence, InferenceStopsAtTheFirstVersionThatIsNoHierarchy) {
  const auto base = culture_file("g = { a = { } }");
  const auto good = culture_file("g = { b = { } }");
  const auto bad = culture_file("g = { a = { primary = { } } }");
  const auto worse = culture_file("primary = SWE");
  // The order is the point: the valid version comes first, and of the two broken ones behind it
  // only the first is reported. The finding about `primary` comes from bad, and worse adds none.
  const ast::AstFile* contributors[] = {&good, &bad, &worse};
  const auto inferred = infer_file_correspondence(base, contributors);
  ASSERT_TRUE(inferred && !*inferred);
  EXPECT_EQ(messages(inferred->error()),
            std::vector<std::string>{"malformed_culture_hierarchy: malformed culture metadata `primary`"});
  // The base has to be a valid hierarchy too, and the same kind of finding comes back when it is
  // not.
  EXPECT_EQ(infer_file_correspondence(worse, contributors)->error().front().code, "malformed_culture_hierarchy");
}

// Skips without KELM_REALDATA: the base game's culture file against itself and against
// vu-1.37-martyrdom's version of it, the one same-path culture file among the real mods.
TEST(CultureCorrespondence, RealCultureFiles) {
  const char* realdata = std::getenv("KELM_REALDATA");
  // An empty variable counts as unset, since it would otherwise give an empty root path.
  if (realdata == nullptr || *realdata == '\0') GTEST_SKIP() << "KELM_REALDATA unset";
  const std::filesystem::path root(realdata);
  const std::string path = "common/cultures/00_cultures.txt";
  if (!std::filesystem::exists(root / "eu4-vanilla-1.36" / path) || !std::filesystem::exists(root / "vu-1.37-martyrdom" / path))
    GTEST_SKIP() << "real culture files not present";
  const auto base = game::eu4::script::parse_script_file("__game__eu4", root / "eu4-vanilla-1.36", path);
  const auto vu = game::eu4::script::parse_script_file("vu", root / "vu-1.37-martyrdom", path);
  // The base serves as its own contributor, so any rename or move found here would be a false one.
  const ast::AstFile* same[] = {&base.ast};
  const auto unchanged = infer_file_correspondence(base.ast, same);
  ASSERT_TRUE(unchanged && *unchanged);
  EXPECT_TRUE((*unchanged)->renames.empty());
  EXPECT_TRUE((*unchanged)->group_moves.empty());
  EXPECT_EQ((*unchanged)->validate(base.ast), std::nullopt);

  // The mod defines totonac in two groups; read as the game loads it, the later definition (in
  // aridoamerican) is the one that counts, so the file gives a correspondence with that move and
  // its own version passes the check of a merged file.
  const ast::AstFile* modded[] = {&vu.ast};
  const auto inferred = infer_file_correspondence(base.ast, modded);
  // The message reads the error only when the outer value exists, because the check can also fail
  // for want of it.
  ASSERT_TRUE(inferred && *inferred) << (inferred ? cultures::debug_findings(inferred->error()) : "");
  const auto all_moves = moves(**inferred);
  // The comparison stops at the opening bracket, so the group fields carried by the move do not
  // matter.
  EXPECT_TRUE(std::ranges::any_of(all_moves, [](const std::string& line) {
    return line.starts_with("totonac: central_american -> aridoamerican [");
  })) << ::testing::PrintToString(all_moves);
  EXPECT_EQ((*inferred)->validate(vu.ast), std::nullopt);
  // The counts are printed for information and not checked, so changed data files alter this line
  // without failing the test.
  std::cout << "[culture correspondence] vu-1.37-martyrdom's 00_cultures.txt: " << (*inferred)->renames.size()
            << " renames, " << (*inferred)->group_moves.size() << " group moves\n";
}

}  // namespace
}  // namespace kelm::merge::transform::culture::correspondence

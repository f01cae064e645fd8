// Deriving localisation for generated script: which keys stay, which get a derived key with the
// rewritten text in every language, and the texts of what could not be derived.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelm/game/eu4/derived_localisation/derivation.h"
#include "kelm/game/eu4/gui/context/host_text.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::derived_localisation {
namespace {

using gui::context::HostText;
using gui::context::ScriptedDefinitions;

// Feeds small localisation files, overrides and function scripts to a Derivation and compares the
// returned keys, the texts, the errors, the kept keys and the added script. For the table of
// cases, run_derivation builds the lookup tables first, asks for the keys in the order of the row
// and takes the products with finish() last. Two tests drive a Derivation by hand, for
// parameterized keys and for source positions. The last two check the lookup tables alone, above
// all which of several texts or bodies is found.
const std::vector<std::string> kDerivationLanguages{"english", "french", "german", "spanish"};

// The same entries under all four language headers.
std::string in_four_languages(std::string_view entries) {
  std::string out;
  // Callers pass the entries without a final line break. The format adds it, so that the next
  // header starts on a line of its own.
  for (const std::string& language : kDerivationLanguages) out += fmt::format("l_{}:\n{}\n", language, entries);
  return out;
}

// One request for a key. The order within a row matters, as an earlier call may already have
// derived what a later one asks for. The root also labels the new key: `x` gives `pfx_x_k`, no
// root gives `pfx_k`.
struct DerivationCall {
  const char* key;
  std::optional<std::string> root;  // of the host text
  bool force = false;
};

// Without a language the text serves the languages that have no override of their own.
struct DerivationOverride {
  std::optional<std::string> language;
  const char* key;
  const char* text;
};

// One row: the inputs come first, the expected outcome starts at `returned`. Rows are filled by
// position, so a field added in the middle shifts the values of all rows.
struct DerivationCase {
  const char* name;
  std::string localisation;  // one localisation file
  std::vector<DerivationOverride> overrides;
  const char* custom;  // one customizable-localisation file
  std::vector<DerivationCall> calls;
  // One key per call in call order, so the same key asked twice is listed twice.
  std::vector<std::string> returned;
  std::vector<std::string> entries;  // "language: key = text"
  std::vector<std::string> errors;
  // Keys still used under their own name: a key that was kept, or one like `plain`, which a
  // rewritten function goes on naming.
  std::vector<std::string> referenced;
  const char* definitions;  // the added defined_text blocks as script
};

struct DerivationOutcome {
  std::vector<std::string> returned;
  DerivedLocalisation products;
};

// The tables are declared before the Derivation and so outlive it, whether it copies them or
// refers to them.
DerivationOutcome run_derivation(const DerivationCase& row) {
  EffectiveLocalisation localisation;
  localisation.add_file(row.localisation);
  TextOverrides overrides;
  for (const auto& entry : row.overrides) {
    std::optional<std::string_view> language;
    if (entry.language) language = *entry.language;
    overrides.insert(language, entry.key, entry.text);
  }
  // Only the parsed file is taken from the parser's result. A slip in a row's script therefore
  // shows up as a failed expectation, not as a parse error.
  const std::vector<script::parser::AstFile> files{
      script::parser::parse_clausewitz_content("customizable_localization/a.txt", row.custom).first};
  const CustomLocalisation custom(files);
  const ScriptedDefinitions definitions;
  Derivation derivation("pfx", kDerivationLanguages, localisation, custom, overrides);
  DerivationOutcome out;
  for (const DerivationCall& call : row.calls) {
    // The definitions are empty, so the root is all that differs between the hosts of these calls.
    const HostText host(definitions, call.root);
    out.returned.push_back(derivation.derive_key(call.key, host, call.force));
  }
  // finish() is called on the moved object and uses it up, so all keys must have been asked for by
  // now.
  out.products = std::move(derivation).finish();
  return out;
}

// Keeps the order in which the products hold the entries, and the rows depend on it: `pfx_inner`
// stands before `pfx_k`, because the embedded key is finished before the text that names it.
std::vector<std::string> entry_lines(const DerivedLocalisation& products) {
  std::vector<std::string> out;
  for (const auto& [language, entries] : products.entries)
    for (const auto& [key, text] : entries) out.push_back(fmt::format("{}: {} = {}", language, key, text));
  return out;
}

// English is left out, since the rows using this list define their keys in English alone. The
// order is that of kDerivationLanguages, in which the errors are expected.
std::vector<std::string> missing_languages(const char* key) {
  std::vector<std::string> out;
  for (const char* language : {"french", "german", "spanish"})
    out.push_back(fmt::format("localisation key `{}` has no {} text", key, language));
  return out;
}

TEST(Derivation, KeysAreKeptOrDerivedInEveryLanguage) {
  // With two bodies for one name there is no single body to rewrite. The row's text names F twice,
  // as `[F]` and `[Root.F]`, yet the error is expected once.
  const char* kTwoF = "defined_text = { name = F text = { localisation_key = a } }\n"
                      "defined_text = { name = F text = { localisation_key = b } }";
  // The comment stands before the first statement of the block, and F then keeps its name although
  // it leads to `k2`, whose text has a From. The entries made for `pfx_k2` on the way stay in the
  // products even though `k` itself is kept.
  const char* kCommentFirst = "defined_text = { # first\n name = F text = { localisation_key = k2 } }";
  // The FROM sits in the trigger, not in the text `plain`. It alone makes a new function
  // necessary, in which FROM has become ROOT and the name is `pfx_x_F`.
  const char* kTriggerF = "defined_text = { name = F text = { trigger = { FROM = { ai = no } } localisation_key = plain } }";
  // From becomes Root, while Root becomes the host's root if there is one. With the root `x`,
  // `[From.GetName]` ends as `[Root.GetName]` and not as `[x.GetName]`, so a replaced head must
  // not be replaced again; `[Root.F]` ends as `[x.pfx_x_F]`.
  const DerivationCase cases[] = {
      {"english-only From reference under a host rebinding", "l_english:\n k:0 \"[From.GetName] pays\"\n", {}, "",
       {{"k", "x"}}, {"pfx_x_k"}, {"english: pfx_x_k = [Root.GetName] pays"}, missing_languages("k"), {}, ""},
      {"a key embedding itself terminates with its own name inside", in_four_languages(" k:0 \"a $k$ [From.A]\""), {},
       "", {{"k", std::nullopt}}, {"pfx_k"},
       {"english: pfx_k = a $k$ [Root.A]", "french: pfx_k = a $k$ [Root.A]", "german: pfx_k = a $k$ [Root.A]",
        "spanish: pfx_k = a $k$ [Root.A]"},
       {}, {}, ""},
      {"a $ reference with a format part becomes the derived key with the same part",
       "l_english:\n k:0 \"x $inner|Y$\"\n inner:0 \"[From.A]\"\n", {}, "", {{"k", std::nullopt}}, {"pfx_k"},
       {"english: pfx_inner = [Root.A]", "english: pfx_k = x $pfx_inner|Y$"},
       [] {
         // The errors of `inner` come first, as it is derived while the text of `k` is still being
         // rewritten.
         auto errors = missing_languages("inner");
         for (auto& e : missing_languages("k")) errors.push_back(e);
         return errors;
       }(),
       {}, ""},
      {"a $ name that is no key is written unchanged", "l_english:\n k:0 \"$nokey$ [From.A]\"\n", {}, "",
       {{"k", std::nullopt}}, {"pfx_k"}, {"english: pfx_k = $nokey$ [Root.A]"}, missing_languages("k"), {}, ""},
      {"unterminated [ and $ leave the rest as written",
       "l_english:\n k:0 \"[From.A] x [From.B\"\n k2:0 \"[From.A] $k\"\n", {}, "",
       {{"k", std::nullopt}, {"k2", std::nullopt}}, {"pfx_k", "pfx_k2"},
       {"english: pfx_k = [Root.A] x [From.B", "english: pfx_k2 = [Root.A] $k"},
       [] {
         // Here neither key embeds the other, so the errors follow the order of the calls.
         auto errors = missing_languages("k");
         for (auto& e : missing_languages("k2")) errors.push_back(e);
         return errors;
       }(),
       {}, ""},
      {"an overridden key is derived with the override text", in_four_languages(" k:0 \"plain\""),
       {{"english", "k", "better"}, {std::nullopt, "k", "for all"}}, "", {{"k", "x"}}, {"pfx_x_k"},
       {"english: pfx_x_k = better", "french: pfx_x_k = for all", "german: pfx_x_k = for all",
        "spanish: pfx_x_k = for all"},
       {}, {}, ""},
      {"deriving twice under one label reports once", "l_english:\n k:0 \"[From.A]\"\n", {}, "",
       {{"k", "x"}, {"k", "x"}}, {"pfx_x_k", "pfx_x_k"}, {"english: pfx_x_k = [Root.A]"}, missing_languages("k"), {},
       ""},
      {"an unchanged text keeps its key, also when asked again", in_four_languages(" k:0 \"[This.GetName]\""), {}, "",
       {{"k", "x"}, {"k", "x"}}, {"k", "k"}, {}, {}, {"k"}, ""},
      {"force derives an unchanged text once", in_four_languages(" k:0 \"same\""), {}, "",
       {{"k", std::nullopt}, {"k", std::nullopt, true}, {"k", std::nullopt, true}}, {"k", "pfx_k", "pfx_k"},
       {"english: pfx_k = same", "french: pfx_k = same", "german: pfx_k = same", "spanish: pfx_k = same"}, {}, {"k"},
       ""},
      {"an undefined key stays and is reported", "", {}, "", {{"nothing", "x"}}, {"nothing"}, {},
       {"localisation key `nothing` is not defined"}, {"nothing"}, ""},
      {"a function defined twice is reported and keeps its name", in_four_languages(" k:0 \"[F] [Root.F]\""), {},
       kTwoF, {{"k", std::nullopt}}, {"k"}, {}, {"customizable localisation `F` has 2 definitions"}, {"k"}, ""},
      {"an empty label joins prefix and key by one underscore", in_four_languages(" k:0 \"[from.A]\""), {}, "",
       {{"k", std::nullopt}}, {"pfx_k"},
       {"english: pfx_k = [Root.A]", "french: pfx_k = [Root.A]", "german: pfx_k = [Root.A]",
        "spanish: pfx_k = [Root.A]"},
       {}, {}, ""},
      {"a function body starting with a comment is never rewritten",
       in_four_languages(" k:0 \"[F]\"\n k2:0 \"[From.A]\""), {}, kCommentFirst, {{"k", std::nullopt}}, {"k"},
       {"english: pfx_k2 = [Root.A]", "french: pfx_k2 = [Root.A]", "german: pfx_k2 = [Root.A]",
        "spanish: pfx_k2 = [Root.A]"},
       {}, {"k"}, ""},
      {"a function whose trigger uses FROM is rewritten under a derived name",
       in_four_languages(" k:0 \"[Root.F]\"\n plain:0 \"p\""), {}, kTriggerF, {{"k", "x"}}, {"pfx_x_k"},
       {"english: pfx_x_k = [x.pfx_x_F]", "french: pfx_x_k = [x.pfx_x_F]", "german: pfx_x_k = [x.pfx_x_F]",
        "spanish: pfx_x_k = [x.pfx_x_F]"},
       {}, {"plain"},
       "defined_text = {\n\tname = pfx_x_F\n\ttext = {\n\t\ttrigger = {\n\t\t\tROOT = {\n\t\t\t\tai = no\n\t\t\t}\n\t\t}\n"
       "\t\tlocalisation_key = plain\n\t}\n}\n"},
  };
  // None of the expectations stops the loop, so a failing row does not hide the ones after it; the
  // row name in the message tells them apart.
  for (const DerivationCase& row : cases) {
    const DerivationOutcome outcome = run_derivation(row);
    EXPECT_EQ(outcome.returned, row.returned) << row.name;
    EXPECT_EQ(entry_lines(outcome.products), row.entries) << row.name;
    EXPECT_EQ(outcome.products.errors, row.errors) << row.name;
    EXPECT_EQ(std::vector<std::string>(outcome.products.referenced_keys.begin(), outcome.products.referenced_keys.end()),
              row.referenced)
        << row.name;
    // The added blocks are compared as emitted text with its tabs, so a change to the emitter's
    // layout fails here too. A row without added blocks expects an empty string.
    EXPECT_EQ(script::emit::emit_statements(outcome.products.definitions), row.definitions) << row.name;
  }
}

// A context that rebinds the head Root only when given a replacement.
class FixedHead final : public Rebinding {
 public:
  FixedHead(std::string label, std::optional<std::string> root) : label_(std::move(label)), root_(std::move(root)) {}
  // No value means that the head stays as written. That holds for heads other than Root, and for
  // Root itself when no replacement was given.
  std::optional<std::string> head(std::string_view segment) const override {
    return segment == "Root" ? root_ : std::nullopt;
  }
  // Hands back a plain copy, so no trigger changes under this context.
  std::vector<script::parser::AstStatement> triggers(std::span<const script::parser::AstStatement> statements) const override {
    return {statements.begin(), statements.end()};
  }
  // The view points into the member, so it is valid as long as the object lives.
  std::string_view label() const override { return label_; }

 private:
  std::string label_;
  std::optional<std::string> root_;
};

// Script that fills in `$target$` at run time needs a text for whichever candidate it names. One
// changed candidate therefore forces derived entries for the others as well, even where their text
// stays the same.
TEST(Derivation, ParameterizedKeyDerivesForEveryCandidateOnceOneChanges) {
  EffectiveLocalisation localisation;
  localisation.insert("english", "k", "[Root.GetName]");
  localisation.insert("english", "still", "[This.GetName]");
  const CustomLocalisation custom;
  const TextOverrides overrides;
  Derivation derivation("pfx", {"english"}, localisation, custom, overrides);
  // Only `b` replaces Root. Standing in the middle, it shows that a candidate before it and one
  // after it both get their entries.
  const FixedHead a("a", std::nullopt), b("b", "b"), c("c", std::nullopt);
  const Rebinding* candidates[] = {&a, &b, &c};
  // The placeholder takes the place of the label: filled with `b`, the returned key reads
  // `pfx_b_k`, which is one of the entries below.
  EXPECT_EQ(derivation.parameterized_key("k", candidates, "$target$"), "pfx_$target$_k");
  // None of the candidates changes This, so the key is returned as it is and adds no entry.
  EXPECT_EQ(derivation.parameterized_key("still", candidates, "$target$"), "still");
  // An empty placeholder drops out together with its underscore. The call adds no entries to those
  // the first call made.
  EXPECT_EQ(derivation.parameterized_key("k", candidates, ""), "pfx_k");
  const DerivedLocalisation products = std::move(derivation).finish();
  // The order shows the course of the work: `a` left the text unchanged at first, `b` changed it,
  // and then `a` and `c` were derived too.
  EXPECT_EQ(entry_lines(products), (std::vector<std::string>{"english: pfx_b_k = [b.GetName]", "english: pfx_a_k = [Root.GetName]",
                                                             "english: pfx_c_k = [Root.GetName]"}));
  EXPECT_TRUE(products.errors.empty());
}

TEST(Derivation, AddedDefinedTextTakesThePositionOfTheBodysFirstStatement) {
  EffectiveLocalisation localisation;
  localisation.insert("english", "k", "[F]");
  localisation.insert("english", "inner", "[From.A]");
  const auto file = script::parser::parse_clausewitz_content(
      "customizable_localization/a.txt", "\n\ndefined_text = {\n  name = F\n  text = { localisation_key = inner }\n}");
  const std::vector<script::parser::AstFile> files{file.first};
  const CustomLocalisation custom(files);
  const TextOverrides overrides;
  const ScriptedDefinitions definitions;
  Derivation derivation("pfx", {"english"}, localisation, custom, overrides);
  EXPECT_EQ(derivation.derive_key("k", HostText(definitions, std::nullopt), false), "pfx_k");
  const DerivedLocalisation products = std::move(derivation).finish();
  // ASSERT ends the test here, since front() on an empty list is undefined.
  ASSERT_EQ(products.definitions.size(), 1u);
  const auto& added = products.definitions.front();
  // bodies() gives a pointer to the list of bodies for the name; the two front() calls take the
  // first body and its first statement.
  const auto first = custom.bodies("F")->front().front().span();
  EXPECT_EQ(first.start.line, 4u);
  EXPECT_EQ(added.key(), "defined_text");
  EXPECT_EQ(added.key_span(), first);
  // The generated block stands in no source file, so its key, its value and the whole statement
  // all borrow the same place from the original.
  EXPECT_EQ(added.span(), first);
  EXPECT_EQ(added.value().span(), first);
  ASSERT_FALSE(added.value().items().empty());
  EXPECT_EQ(added.value().items().front().value().scalar(), script::parser::ScalarValue::identifier("pfx_F"));
  EXPECT_EQ(entry_lines(products),
            (std::vector<std::string>{"english: pfx_inner = [Root.A]", "english: pfx_k = [pfx_F]"}));
}

TEST(LocalisationTables, FirstTextWinsOverridesByLanguage) {
  EffectiveLocalisation localisation;
  // The first three bytes are the UTF-8 byte order mark, which must not hide the header behind it.
  // The second `a` loses to the first, and `b` is read although it has no version digit.
  localisation.add_file("\xEF\xBB\xBFl_english:\n a:0 \"first\"\n a:0 \"again\"\n b: \"no digit\"\n");
  // A later file adds `c` and the German text but cannot replace the English `a`.
  localisation.add_file("l_english:\n a:0 \"later file\"\n c:0 \"c\"\nl_german:\n a:0 \"de\"\n");
  // The explicit length keeps the zero byte, at which a plain literal would end. After the
  // two-byte mark a single byte is left, half a UTF-16 unit.
  localisation.add_file(std::string("\xFF\xFE\x00", 3));  // UTF-16 that cannot be decoded adds nothing
  // insert() follows the same rule as files: `c` already has a text, so this one is ignored.
  localisation.insert("english", "c", "inserted");
  EXPECT_EQ(localisation.get("english", "a"), "first");
  EXPECT_EQ(localisation.get("english", "b"), "no digit");
  EXPECT_EQ(localisation.get("english", "c"), "c");
  EXPECT_EQ(localisation.get("german", "a"), "de");
  // There is no fallback to another language, though `b` has an English text.
  EXPECT_EQ(localisation.get("german", "b"), std::nullopt);
  // defines() takes no language: a text in one of them is enough.
  EXPECT_TRUE(localisation.defines("b"));
  EXPECT_FALSE(localisation.defines("d"));

  TextOverrides overrides;
  // Overrides work the other way round from the table: the last insert for a language wins. A text
  // for the language itself beats the one for all languages.
  overrides.insert(std::nullopt, "k", "any");
  overrides.insert("german", "k", "de");
  overrides.insert("german", "k", "de again");
  EXPECT_EQ(overrides.get("german", "k"), "de again");
  EXPECT_EQ(overrides.get("english", "k"), "any");
  EXPECT_EQ(overrides.get("english", "other"), std::nullopt);
  TextOverrides language_only;
  language_only.insert("german", "k", "de");
  EXPECT_EQ(language_only.get("english", "k"), std::nullopt);
}

TEST(LocalisationTables, CustomLocalisationCollectsNamedBodiesInFileOrder) {
  // Besides two bodies for F the input holds near misses: a block without a name, a `name` holding
  // a block before the usable one, a capitalised `Defined_text` and a foreign key `other`.
  const std::vector<script::parser::AstFile> files{
      script::parser::parse_clausewitz_content("customizable_localization/a.txt",
                                               "defined_text = { name = F text = { localisation_key = a } }\n"
                                               "defined_text = { text = { localisation_key = unnamed } }\n"
                                               "defined_text = { name = { x = y } name = G }\n"
                                               "Defined_text = { name = H }\nother = { name = I }")
          .first,
      script::parser::parse_clausewitz_content("customizable_localization/b.txt", "defined_text = { name = F }").first};
  const CustomLocalisation custom(files);
  std::vector<std::string> names;
  for (const auto& [name, bodies] : custom.names()) names.push_back(fmt::format("{}:{}", name, bodies.size()));
  // F has one body from each file. G is found because the search goes on past the first `name`,
  // which is no scalar.
  EXPECT_EQ(names, (std::vector<std::string>{"F:2", "G:1"}));
  // Names are matched with their case, so `f` does not find `F`.
  EXPECT_EQ(custom.bodies("f"), nullptr);
  // The first body is that of a.txt with its two statements; the one in b.txt has a single
  // statement.
  EXPECT_EQ(custom.bodies("F")->front().size(), 2u);
}

}  // namespace
}  // namespace kelm::game::eu4::derived_localisation

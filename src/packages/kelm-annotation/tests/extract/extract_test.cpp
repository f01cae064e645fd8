/*
 * Checks how annotations in script comments are read, validated and attached to the definition
 * that follows. Most tests are tables: expect_extractions runs extract on each text and compares
 * its definitions and diagnostics as short strings made by the summary overloads. Together the
 * rows trace the path of an annotation: comment lines are joined into an argument list, the
 * arguments are checked against the catalogue, modifiers wait for the next primary, and primaries
 * wait for the next top-level statement. The later tests look directly at spans, values, broken
 * text and the size limit.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm_annotation/extract/extraction.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm_annotation::extract {
namespace {

using catalogue::ANNOTATIONS;

// Built once on first use and then shared, so the reference stays good for the whole run. value()
// throws should the path be refused.
const source::RelPath& events_path() {
  static const source::RelPath path = source::RelPath::make("events/reforms.txt").value();
  return path;
}

// Declares both flags that #test demands of its target, so in rows using it a diagnostic comes
// from the annotation, not from the event. It starts without a newline, so the text before it has
// to end its own line.
constexpr const char* kEvent = "country_event = { id = flavor_swe.12 hidden = yes is_triggered_only = yes }\n";

// "key#id test(tag,time) +skip(reason)": what a definition holds, compactly.
std::string summary(const AnnotatedDefinition& definition) {
  std::string out = definition.key;
  // Without an id there is no "#" part, so such a definition reads "country_event test()".
  if (definition.id) out += "#" + *definition.id;
  const auto annotation_summary = [](const Annotation& annotation) {
    std::vector<std::string> args;
    for (const AnnotationArgument& argument : annotation.arguments) args.push_back(argument.key);
    // The quote mark sets positional values apart from named keys: mark('war,'slow) holds two
    // labels, while skip(reason) holds one named argument. Named arguments show their keys only,
    // so these strings say nothing about values.
    for (const PositionalValue& value : annotation.positional) args.push_back("'" + value.text);
    return fmt::format("{}({})", annotation.spec->name, fmt::join(args, ","));
  };
  for (const PrimaryAnnotation& primary : definition.annotations) {
    out += " " + annotation_summary(primary.annotation);
    // Modifiers follow their own primary. In "test(tag) test(tag) +xfail()" the xfail therefore
    // belongs to the second test.
    for (const Annotation& modifier : primary.modifiers) out += " +" + annotation_summary(modifier);
  }
  return out;
}

// "code severity line:column message".
std::string summary(const AnnotationDiagnostic& diagnostic) {
  return fmt::format("{} {} {}:{} {}", code_name(diagnostic.code),
                     diagnostic.severity == AnnotationSeverity::Error ? "error" : "warning", diagnostic.span.start.line,
                     diagnostic.span.start.column, diagnostic.message);
}

// One table row: the text to extract from and what must come out, in order. The name appears in
// failure messages.
struct ExtractionRow {
  std::string name;
  std::string source;
  std::vector<std::string> definitions;
  std::vector<std::string> diagnostics;
};

void expect_extractions(const std::vector<ExtractionRow>& rows) {
  for (const ExtractionRow& row : rows) {
    const Extraction extraction = extract(events_path(), row.source, ANNOTATIONS);
    std::vector<std::string> definitions;
    for (const auto& definition : extraction.definitions) definitions.push_back(summary(definition));
    std::vector<std::string> diagnostics;
    for (const auto& diagnostic : extraction.diagnostics) diagnostics.push_back(summary(diagnostic));
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after it.
    EXPECT_EQ(definitions, row.definitions) << row.name;
    EXPECT_EQ(diagnostics, row.diagnostics) << row.name;
  }
}

// A std::string, because two string literals cannot be joined with "+" but a literal and a string
// can.
const std::string event = kEvent;

// Accepted layouts, all without diagnostics. A line break separates arguments as a comma does, a
// remark after a comma is dropped, and blank lines or ordinary comments do not cut an annotation
// off from its definition. A modifier goes with the primary after it: the #xfail between two tests
// lands on the DAN one.
TEST(Extract, ReadsArgumentListsOverCommentLines) {
  expect_extractions({
      {"no comments", "a = b\n" + event, {}, {}},
      {"the documented example",
       "#skip(reason = \"needs a war fixture\")\n#test(tag = SWE, time = 1444.11.11,\n#     expect = { "
       "has_country_flag = reform_done })\n" +
           event,
       {"country_event#flavor_swe.12 test(tag,time,expect) +skip(reason)"},
       {}},
      {"newlines separate like commas", "#test(tag = SWE\n#     time = 1444.11.11)\n" + event,
       {"country_event#flavor_swe.12 test(tag,time)"}, {}},
      {"blank lines and remarks between annotation and definition",
       "#test(tag = SWE)\n\n# an ordinary remark\n" + event, {"country_event#flavor_swe.12 test(tag)"}, {}},
      {"a trailing remark on a continuation line", "#test(tag = SWE, # the country\n#  time = 1444.11.11)\n" + event,
       {"country_event#flavor_swe.12 test(tag,time)"}, {}},
      {"an indented annotation", "  \t#test(tag = SWE)\n" + event, {"country_event#flavor_swe.12 test(tag)"}, {}},
      {"white space before the parenthesis", "# test (tag = SWE)\n" + event,
       {"country_event#flavor_swe.12 test(tag)"}, {}},
      {"positional labels", "#mark(war, slow)\n#test()\n" + event,
       {"country_event#flavor_swe.12 test() +mark('war,'slow)"}, {}},
      {"several primaries before one definition", "#test(tag = SWE)\n#xfail()\n#test(tag = DAN)\n" + event,
       {"country_event#flavor_swe.12 test(tag) test(tag) +xfail()"}, {}},
  });
}

// A malformed annotation is dropped by itself. When it was the one #test, no definition is listed
// at all; when another #test remains, as with the bare value in #skip or the unterminated second
// #test, the definition is still listed with that one.
TEST(Extract, ReportsMalformedAnnotations) {
  // Positions mostly name the annotation's "#", which is column 7 in "a = b #test(tag = SWE)". The
  // bare value is reported where it stands, also column 7, after the six characters of "#skip(". A
  // lone "# test" is an error, but a lone "#skip" passes as an ordinary comment.
  expect_extractions({
      {"text after the closing parenthesis", "#test(tag = SWE) # remark\n" + event, {},
       {"malformed error 1:1 unexpected text after #test(...)"}},
      {"a lone primary name", "# test\n" + event, {}, {"malformed error 1:1 expected #test(...)"}},
      {"a lone modifier name is an ordinary comment", "#skip\n" + event, {}, {}},
      {"a nested parenthesis", "#test(tag = (SWE))\n" + event, {},
       {"malformed error 1:1 unexpected parenthesis in annotation arguments"}},
      {"an unmatched closing brace", "#test(tag = SWE })\n" + event, {},
       {"malformed error 1:1 unmatched } in annotation"}},
      {"an annotation after a statement on its line", "a = b #test(tag = SWE)\n" + event, {},
       {"malformed error 1:7 #test and its continuation must occupy full comment lines"}},
      {"a bare value where only named arguments go", "#skip(maybe)\n#test()\n" + event,
       {"country_event#flavor_swe.12 test()"}, {"malformed error 1:7 #skip expects named key=value arguments"}},
      {"arguments the parser refuses", "#test(tag = )\n" + event, {},
       {"malformed error 1:1 invalid #test arguments at line 1: assignment has no value"}},
      {"the unterminated annotation still lets the definition take the earlier ones",
       "#test(tag = SWE)\n#test(tag = DAN,\n" + event,
       {"country_event#flavor_swe.12 test(tag)"},
       {"malformed error 2:1 unterminated #test(...); every continuation must be a comment"}},
      {"unterminated at the end of the file", "#skip(reason = x,", {},
       {"malformed error 1:1 unterminated #skip(...); every continuation must be a comment"}},
  });
}

// Checking goes on after the first problem, so one annotation can give several diagnostics, in the
// order of its arguments. An unknown name given twice is reported as unknown both times, not as a
// duplicate.
TEST(Extract, ChecksArgumentsAgainstTheCatalogue) {
  // Names are reported at the key and bad values at the value. In "#test(tag = swe, ai = ON)" swe
  // starts at column 13 and ON at column 23, while the second tag of the duplicate row starts at
  // column 18.
  expect_extractions({
      {"an unknown parameter", "#mark(war = yes)\n#test()\n" + event, {"country_event#flavor_swe.12 test()"},
       {"unknown_parameter error 1:7 unknown #mark parameter war"}},
      {"a duplicate parameter", "#test(tag = SWE, tag = DAN)\n" + event, {},
       {"duplicate_parameter error 1:18 duplicate #test parameter tag"}},
      {"an unknown parameter twice", "#test(foo = 1, foo = 2)\n" + event, {},
       {"unknown_parameter error 1:7 unknown #test parameter foo",
        "unknown_parameter error 1:16 unknown #test parameter foo"}},
      {"an invalid value, spanning the value", "#test(tag = swe)\n" + event, {},
       {"invalid_value error 1:13 tag: tag must be three uppercase ASCII letters/digits, starting with a letter"}},
      {"a positional value that is no identifier", "#mark(war, \"a b\")\n#test()\n" + event,
       {"country_event#flavor_swe.12 test()"}, {"invalid_value error 1:12 #mark expects identifiers"}},
      {"every problem of one annotation", "#test(tag = swe, ai = ON)\n" + event, {},
       {"invalid_value error 1:13 tag: tag must be three uppercase ASCII letters/digits, starting with a letter",
        "invalid_value error 1:23 ai: expected on or off, not \"ON\""}},
  });
}

// Of two equal modifiers the first is kept, which the summary shows as skip() rather than
// skip(reason). An invalid #test does not use up the modifiers waiting before it; they go to the
// next valid one. At the end of the file a waiting #test is reported and its modifiers are not.
TEST(Extract, OrdersModifiersAndAttachesToDefinitions) {
  // The target rows need each flag as a bare yes exactly once, so no, a repeat and a quoted "yes"
  // all fail alike. The id is looser: given twice or as a block it counts as absent, and the
  // definition still stands.
  expect_extractions({
      {"two skips", "#skip()\n#skip(reason = again)\n#test()\n" + event,
       {"country_event#flavor_swe.12 test() +skip()"},
       {"duplicate_modifier error 2:1 #skip is given twice for the same #test"}},
      {"a modifier right before the definition", "#skip()\n" + event, {},
       {"orphan error 1:1 #skip must precede a #test"}},
      {"a modifier at the end of the file", event + "#skip()\n", {},
       {"orphan error 2:1 #skip has no following definition"}},
      {"a primary at the end of the file, its modifiers dropped silently", event + "#skip()\n#test()\n", {},
       {"orphan error 3:1 #test has no following definition"}},
      {"a modifier kept pending across an invalid primary", "#skip()\n#test(tag = swe)\n#test()\n" + event,
       {"country_event#flavor_swe.12 test() +skip()"},
       {"invalid_value error 2:13 tag: tag must be three uppercase ASCII letters/digits, starting with a letter"}},
      {"hidden = no", "#test()\ncountry_event = { id = a.1 hidden = no is_triggered_only = yes }\n", {},
       {"unsupported_target error 1:1 #test requires the country_event to declare hidden = yes exactly once"}},
      {"hidden twice", "#test()\ncountry_event = { hidden = yes hidden = yes is_triggered_only = yes }\n", {},
       {"unsupported_target error 1:1 #test requires the country_event to declare hidden = yes exactly once"}},
      {"a quoted yes", "#test()\ncountry_event = { hidden = yes is_triggered_only = \"yes\" }\n", {},
       {"unsupported_target error 1:1 #test requires the country_event to declare is_triggered_only = yes exactly "
        "once"}},
      {"a province event", "#test()\nprovince_event = { hidden = yes is_triggered_only = yes }\n", {},
       {"unsupported_target error 1:1 #test supports country_event, not province_event"}},
      {"a bare value", "#test()\nlonely\n", {},
       {"unsupported_target error 1:1 #test must be followed by a country_event definition"}},
      {"only the failing primary is dropped",
       "#test(tag = SWE)\n#test(tag = DAN)\ncountry_event = { hidden = yes is_triggered_only = yes id = a.1 id = a.2 }\n",
       {"country_event test(tag) test(tag)"}, {}},
      {"an id that is a block is none",
       "#test()\ncountry_event = { id = { a } hidden = yes is_triggered_only = yes }\n", {"country_event test()"}, {}},
  });
}

// Paths the built-in catalogue cannot reach: a required parameter, a primary without a target and
// a modifier of another primary.
TEST(Extract, FollowsTheCatalogueItIsGiven) {
  using catalogue::AnnotationKind;
  using catalogue::AnnotationParameter;
  using catalogue::AnnotationSpec;
  // Required, and limited to 1 through 3, so both a missing level and a level of 4 can be tried.
  static constexpr std::array kLevel = {
      AnnotationParameter{"level", value::ValueType::integer(1, 3), true, "How hard.", "2"}};
  // Neither primary names a target, so any top-level statement will do, and note may precede beta
  // but not alpha.
  static constexpr std::array kCatalogue = {
      AnnotationSpec{"alpha", AnnotationKind::primary(), "First.", kLevel, std::nullopt, std::nullopt},
      AnnotationSpec{"beta", AnnotationKind::primary(), "Second.", {}, std::nullopt, std::nullopt},
      AnnotationSpec{"note", AnnotationKind::modifier("beta"), "Notes a beta.", {}, std::nullopt, std::nullopt},
  };
  // Definitions and diagnostics share one list, definitions first, so each check below is a single
  // comparison.
  const auto summaries = [](const std::string& source) {
    const Extraction extraction = extract(events_path(), source, kCatalogue);
    std::vector<std::string> out;
    for (const auto& definition : extraction.definitions) out.push_back(summary(definition));
    for (const auto& diagnostic : extraction.diagnostics) out.push_back(summary(diagnostic));
    return out;
  };
  // The first #note meets #alpha, to which it does not apply, and is reported; #alpha itself is
  // kept. The second #note goes with #beta.
  EXPECT_EQ(summaries("#note()\n#alpha(level = 2)\n#note()\n#beta()\nx = 1\n"),
            (std::vector<std::string>{"x alpha(level) beta() +note()", "orphan error 1:1 #note does not apply to #alpha"}));
  // Only #alpha is dropped for its missing level. The bare value has no key, so its summary starts
  // with the space before beta().
  EXPECT_EQ(summaries("#alpha()\n#beta()\nlonely\n"),
            (std::vector<std::string>{" beta()", "missing_parameter error 1:1 missing required #alpha parameter level"}));
  // The message is the one parse_integer makes, with the parameter's name in front. The 4 stands
  // at column 16, and with its one primary gone the definition is not listed.
  EXPECT_EQ(summaries("#alpha(level = 4)\nx = 1\n"),
            (std::vector<std::string>{"invalid_value error 1:16 level: expected an integer in 1..=3"}));
}

// The warning needs a name of lowercase letters directly followed by a parenthesis: "# later(x)"
// gets it, but a capital, a digit or a space before the parenthesis keeps the comment ordinary.
// Inside an event the rules differ: a known name is an error even when it stands alone, as "#
// test" does, and an unknown one such as #skipping(x) stays silent.
TEST(Extract, WarnsOfNearMissesAndNestedAnnotations) {
  expect_extractions({
      {"an unknown lowercase name", "# later(x)\n" + event, {},
       {"unknown_annotation warning 1:1 #later(...) is not a known annotation"}},
      {"not a near miss", "#Later(x)\n#x1(x)\n# (x)\n# later (x)\n" + event, {}, {}},
      {"a longer name than an entry's", "#testing(x)\n" + event, {},
       {"unknown_annotation warning 1:1 #testing(...) is not a known annotation"}},
      {"a lone name inside an event",
       "country_event = {\n  # test\n  option = {\n    #skip(reason = x)\n  }\n  #skipping(x)\n}\n", {},
       {"nested error 2:3 #test must precede a top-level definition",
        "nested error 4:5 #skip must precede a top-level definition"}},
  });
}

// The event's brace is never closed. The #test above it is well formed, yet neither it nor the
// event is listed, because parse problems replace the whole result.
TEST(Extract, UnparsableTextGivesParseDiagnosticsOnly) {
  const Extraction extraction = extract(events_path(), "#test()\ncountry_event = { hidden = yes\n", ANNOTATIONS);
  EXPECT_TRUE(extraction.definitions.empty());
  // Without this the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(extraction.diagnostics.empty());
  for (const auto& diagnostic : extraction.diagnostics) {
    EXPECT_EQ(diagnostic.code, AnnotationDiagnosticCode::Parse);
    EXPECT_EQ(diagnostic.severity, AnnotationSeverity::Error);
  }
}

// The texts break off in strings, escapes, braces and argument lists, or hold control bytes and
// incomplete UTF-8. The first loop checks merely that both entry points return.
TEST(Extract, NeverFailsOnBrokenText) {
  const std::vector<std::string> texts = {
      "#test(name = \"abc)\n" + event,
      "#test(a = \"\\",
      "#test({)\n#)\n",
      "}\n#test(\n}\n",
      "\x01#test(\x02)\n" + event,
      "# test\n# test\n#skip(",
      "#test(effect = { a = b\n",
      "a = { #test(\n",
      "#test(tag = SWE)\r\n" + event,
      "#test(tag = \xC3)\n" + event,
  };
  // extract gives up on a text that does not parse, so extract_parsed is called as well, with the
  // statements the parser could recover, to send the annotations of such texts through the rest of
  // the work.
  for (const std::string& text : texts) {
    (void)extract(events_path(), text, ANNOTATIONS);
    // Statements of a text with parse problems, as the recovery pass leaves them.
    const auto parsed = kelm::game::eu4::script::parser::parse_clausewitz_content("events/reforms.txt", text);
    (void)extract_parsed(events_path(), text, parsed.first.statements, ANNOTATIONS);
  }
  // Three of these texts again, now with exact results. The open string swallows the closing
  // parenthesis, so the annotation counts as unterminated. The byte C3 begins a two-byte
  // character, but a parenthesis follows instead of its second byte.
  expect_extractions({
      {"a string left open", "#test(name = \"abc)\n" + event, {},
       {"malformed error 1:1 unterminated #test(...); every continuation must be a comment"}},
      {"a carriage return before the line feed", "#test(tag = SWE)\r\n" + event,
       {"country_event#flavor_swe.12 test(tag)"}, {}},
      {"bytes that are no UTF-8", "#test(tag = \xC3)\n" + event, {}, {"malformed error 1:1 invalid annotation encoding"}},
  });
}

TEST(Extract, SpansArePositionsInTheFile) {
  const std::string source =
      "#skip(reason = \"needs a war fixture\")\n#test(tag = SWE, time = 1444.11.11,\n#     expect = { "
      "has_country_flag = reform_done })\n" +
      event;
  const Extraction extraction = extract(events_path(), source, ANNOTATIONS);
  ASSERT_EQ(extraction.definitions.size(), 1u);
  const AnnotatedDefinition& definition = extraction.definitions.front();
  EXPECT_EQ(definition.span.start.line, 4u);
  const Annotation& test = definition.annotations.front().annotation;
  // From the "#" of the first line to just after ")" on the third.
  EXPECT_EQ(test.span.start.line, 2u);
  EXPECT_EQ(test.span.start.column, 1u);
  EXPECT_EQ(test.span.end.line, 3u);
  // The closing parenthesis is at column 50 and the end is one past it. The offset check below
  // states the same rule in bytes.
  EXPECT_EQ(test.span.end.column, 51u);
  EXPECT_EQ(test.span.end.offset, source.find(")\n" + event) + 1);

  const auto* expect = test.get("expect");
  // get returns null for a parameter that was not given, so this stops the test before the pointer
  // is used.
  ASSERT_NE(expect, nullptr);
  const auto& blocks = *expect->get_if<value::Conditions>();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "has_country_flag = reform_done");
  EXPECT_EQ(blocks[0].span.start.line, 3u);
  // Column 18 is the first letter of the condition; the brace at column 16 belongs to neither the
  // text nor the span.
  EXPECT_EQ(blocks[0].span.start.column, 18u);
  EXPECT_EQ(blocks[0].span.path, events_path());

  // Arguments keep their written order, so index 1 is time, and its span starts at the key rather
  // than at the value.
  const AnnotationArgument& time = test.arguments[1];
  EXPECT_EQ(time.key, "time");
  EXPECT_EQ(time.span.start.line, 2u);
  EXPECT_EQ(time.span.start.column, 18u);
  EXPECT_EQ(*test.get("tag"), value::AnnotationValue(value::Tag::parse("SWE").value()));
  // player is known to the catalogue but not given here; the result is null, not some default
  // value.
  EXPECT_EQ(test.get("player"), nullptr);

  const Annotation& skip = definition.annotations.front().modifiers.front();
  EXPECT_EQ(*skip.get("reason"), value::AnnotationValue(value::Text{"needs a war fixture"}));
}

// Separators count only outside strings and braces. The comma and "#" in the quoted name stay in
// its value, while the comma after the effect's closing brace starts the next argument.
TEST(Extract, CommasAndHashesInsideValuesBelongToThem) {
  const std::string source =
      "#test(name = \"a, b # c\", effect = { set_variable = { which = v value = 1 } },\n"
      "#     use = { x y }, expect = { a = b })\n" +
      event;
  const Extraction extraction = extract(events_path(), source, ANNOTATIONS);
  // The streamed message is evaluated only when the assertion fails, and then there is a first
  // diagnostic to show.
  ASSERT_TRUE(extraction.diagnostics.empty()) << summary(extraction.diagnostics.front());
  const Annotation& test = extraction.definitions.at(0).annotations.at(0).annotation;
  EXPECT_EQ(*test.get("name"), value::AnnotationValue(value::Text{"a, b # c"}));
  // The outer braces are gone and the inner ones remain, because just the last brace of the block
  // is cut off.
  EXPECT_EQ(test.get("effect")->get_if<value::Effects>()->text, "set_variable = { which = v value = 1 }");
  EXPECT_EQ(*test.get("use"), value::AnnotationValue(value::Identifiers{"x", "y"}));

  // Outside strings a "#" ends the line's part even inside braces.
  const std::string remark = "#test(effect = { a = b # not script\n#   c = d })\n" + event;
  const Extraction remarked = extract(events_path(), remark, ANNOTATIONS);
  ASSERT_TRUE(remarked.diagnostics.empty()) << summary(remarked.diagnostics.front());
  const std::string text = remarked.definitions.at(0).annotations.at(0).annotation.get("effect")->get_if<value::Effects>()->text;
  // The second line's "#" and its three spaces come out as four spaces. Putting a space in place
  // of the "#" keeps the later text at its column in the file.
  EXPECT_TRUE(text.starts_with("a = b ") && text.ends_with("\n    c = d")) << text;
  EXPECT_EQ(text.find("not"), std::string::npos) << text;
}

// The first annotation is longer than the second and has an effect as well. Anything carried over
// from it would show up as an extra argument in the second or a wrong effect text in the third.
TEST(Extract, EachAnnotationReadsOnlyItsOwnArguments) {
  const std::string source = "#test(tag = SWE, effect = { set_country_flag = first })\n" + event +
                             "#test(tag = DAN)\n" + event + "#test(effect = { b = c })\n" + event;
  const Extraction extraction = extract(events_path(), source, ANNOTATIONS);
  EXPECT_TRUE(extraction.diagnostics.empty());
  ASSERT_EQ(extraction.definitions.size(), 3u);
  const Annotation& second = extraction.definitions[1].annotations.at(0).annotation;
  ASSERT_EQ(second.arguments.size(), 1u);
  EXPECT_EQ(*second.get("tag"), value::AnnotationValue(value::Tag::parse("DAN").value()));
  const Annotation& third = extraction.definitions[2].annotations.at(0).annotation;
  ASSERT_EQ(third.arguments.size(), 1u);
  EXPECT_EQ(third.get("effect")->get_if<value::Effects>()->text, "b = c");
}

TEST(Extract, AnAnnotationMayReach64KiBFromItsHash) {
  // The annotation's last line ends `reach` bytes after its "#".
  const auto source_reaching = [](std::size_t reach) {
    // Both fixed parts are 18 bytes long, so a reach of 65536 needs 65500 spaces between them. The
    // reach must be at least 36, since the unsigned subtraction would otherwise wrap round.
    const std::string first = "#test(tag = SWE,\n#";
    const std::string last = "time = 1444.11.11)";
    return first + std::string(reach - first.size() - last.size(), ' ') + last + "\n" + event;
  };
  // 65536 is 64 times 1024, and the limit itself is still accepted.
  const Extraction at_limit = extract(events_path(), source_reaching(65536), ANNOTATIONS);
  EXPECT_TRUE(at_limit.diagnostics.empty());
  EXPECT_EQ(at_limit.definitions.size(), 1u);
  // One more space is too much, and the size is the single thing reported.
  const Extraction past = extract(events_path(), source_reaching(65537), ANNOTATIONS);
  ASSERT_EQ(past.diagnostics.size(), 1u);
  EXPECT_EQ(summary(past.diagnostics[0]), "malformed error 1:1 annotation exceeds 64 KiB");
}

}  // namespace
}  // namespace kelm_annotation::extract

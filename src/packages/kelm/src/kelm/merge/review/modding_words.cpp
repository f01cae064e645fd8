/*
 * Turns the merge engine's messages into plain wording: `modding_words` runs a text through an
 * ordered table of RE2 substitutions, then writes any condition keys left in it as script. Both
 * `put_in_modding_words` overloads walk their structure and replace its message fields in place,
 * leaving ids, kinds and paths alone. The patterns depend on the engine's exact phrases, so a
 * message reworded there slips past its rule here and reaches the reader unchanged.
 */
#include "kelm/merge/review/modding_words.h"

#include <re2/re2.h>

#include <memory>
#include <utility>
#include <vector>

namespace kelm::merge::review {
namespace {

// The pattern is shared because `RE2` cannot be copied, while building a vector from an
// initializer list copies its elements. The replacement is only a view, so it must refer to text
// that lives as long as the table, such as a literal.
struct Rewrite {
  std::shared_ptr<const RE2> pattern;
  std::string_view replacement;
};

// Each rule rewrites every match in order; the later rules see the earlier ones' words.
const std::vector<Rewrite>& rewrites() {
  // A function-local static: the patterns are compiled once, on the first call, even if several
  // threads arrive together, and are only read afterwards.
  static const std::vector<Rewrite> rules = [] {
    const auto rule = [](const char* pattern, std::string_view replacement) {
      return Rewrite{std::make_shared<const RE2>(pattern), replacement};
    };
    // Narrow patterns must stay ahead of broader ones that match the same text. The rule for
    // exactly 1 conflict precedes the `\d+` rule, which would give "1 conflicts left open"; the
    // "deleted ... while ... changed it (modified)" forms precede the bare one, which would leave
    // "(modified)" behind; "live class" precedes "class", which would give "live this block"; and
    // the guarded and else branches precede the catch-all that turns any control-flow key into
    // "if".
    return std::vector<Rewrite>{
        // The kernel's conflict kind before its message: the message says what happened.
        rule(R"((^|: |; )(?:ambiguous_match|insert_insert|delete_modify|move_move|ordering|value_slot|)"
             R"(duplicate_signature|policy): )",
             "\\1"),
        // The definition a place starts with, said again before the message.
        rule(R"(: definition `[^`]*`: )", ": "),
        // What became of a unit, as its summary says it.
        rule(R"(structural merge was unnecessary; copied the sole mod contributor)",
             "only one mod changes it; copied that mod's file"),
        rule(R"(a real vanilla file is required as the semantic merge base)",
             "the base game has no such file to merge against"),
        rule(R"(a vanilla definition module is required as the semantic merge base)",
             "the base game has no file of this folder to merge against"),
        rule(R"(structur(?:al|ed) merge unsupported: )", "the merge cannot take this file: "),
        rule(R"(structural merge completed safely)", "merged"),
        rule(R"(structural merge failed: )", "the merge of this file failed: "),
        rule(R"(no verified semantic base; )", "the base game's file could not be read; "),
        rule(R"(copied the highest-precedence contributor)", "copied the last mod's file, as the playset loads it"),
        rule(R"(binary overlap resolved by last-writer-overlay)",
             "several mods ship this file; the last mod's copy is kept, as the playset loads it"),
        rule(R"(^structural merge has 1 unresolved conflict\(s\): )", "1 conflict left open: "),
        rule(R"(^structural merge has (\d+) unresolved conflict\(s\): )", "\\1 conflicts left open: "),
        rule(R"(structural merge has (\d+) unresolved conflict\(s\))", "\\1 conflicts left open"),
        rule(R"(structural merge blocked by invalid contributors)", "the files cannot be merged as written"),
        rule(R"(structural (?:merge|backend) panicked)", "the merge of this file failed"),
        rule(R"(([^:;]+?) deleted (`[^`]*`|the file) while ([^;]+?) changed it \(modified\))",
             "\\1 removes \\2, \\3 changes it"),
        rule(R"(([^:;]+?) deleted (`[^`]*`|the file) while ([^;]+?) changed it \(reordered\))",
             "\\1 removes \\2, \\3 reorders it"),
        rule(R"(([^:;]+?) deleted (`[^`]*`|the file) while ([^;]+?) changed it \([a-z, ]+\))",
             "\\1 removes \\2, \\3 changes it"),
        rule(R"(([^:;]+?) deleted (`[^`]*`|the file) while ([^;]+?) changed it)", "\\1 removes \\2, \\3 changes it"),
        rule(R"(revisions? [0-9, ]+ deleted control-flow (chain|branch) while another revision replaced it)",
             "one mod removes the `if` \\1 here while another mod rewrites it"),
        rule(R"((\d+) revisions replaced control-flow chain differently)",
             "\\1 mods rewrote the same `if`/`else_if`/`else` chain differently"),
        rule(R"((\d+) revisions replaced control-flow branch differently)",
             "\\1 mods rewrote the same `if` branch differently"),
        rule(R"(duplicate Clausewitz control-flow guard)", "a condition repeated in one `if`/`else_if` chain"),
        rule(R"(control-flow finding\(s\))", "`if`/`else` finding(s)"),
        rule(R"(control-flow (chain|branch))", "`if` \\1"),
        rule(R"(the same live class is reachable through more than one parent)",
             "the same block ends up in more than one place"),
        rule(R"(live class \d+)", "a block"),
        rule(R"(clausewitz\.control_flow\.guarded_branch:([^/\s`;,]*))", "if (\\1)"),
        rule(R"(clausewitz\.control_flow\.else_branch)", "else"),
        rule(R"(clausewitz\.control_flow\.[a-z_]+)", "if"),
        // A culture reached through a parameter of a scripted effect or trigger.
        rule(R"(; review parameter substitution before accepting the transformation)",
             ": the merge renames cultures but cannot tell whether this value should follow the rename, so the files "
             "involved keep the playset's version"),
        rule(R"(schema_cardinality_violation)", "a key the game reads once, given more than once"),
        rule(R"(\bclass \d+)", "this block"),
        rule(R"(\b1 places\b)", "1 place"),
    };
  }();
  return rules;
}

// A condition as the merge keys it ("!/has_flag=block:[/which=scalar:x,/value=scalar:1]") written
// as script ("NOT has_flag = { which = x value = 1 }").
void write_conditions_as_script(std::string& text) {
  // Texts without a condition key stop here. The patterns below would otherwise change ordinary
  // text, for example by dropping the slash in ": /name".
  if (text.find("scalar:") == std::string::npos && text.find("block:[") == std::string::npos) return;
  static const RE2 scalar(R"(=scalar:)");
  // The contents may hold no square bracket, so one pass converts only the innermost blocks; the
  // next pass can then match the blocks around them.
  static const RE2 block(R"(=block:\[([^\[\]]*)\])");
  static const RE2 separator(R"(,/)");
  static const RE2 negated(R"((^|[ (:])!/)");
  static const RE2 opening(R"(\{ /)");
  static const RE2 leading(R"((: )/([A-Za-z_]))");
  // Traced on `!/a=block:[/b=scalar:x,/c=scalar:1]`: this pass gives `!/a=block:[/b = x,/c = 1]`,
  // the block pass `!/a = { /b = x,/c = 1 }`, the separator pass `!/a = { /b = x c = 1 }`, the
  // opening pass `!/a = { b = x c = 1 }`, and the negation pass `NOT a = { b = x c = 1 }`.
  RE2::GlobalReplace(&text, scalar, " = ");
  // Innermost blocks first, a few levels deep.
  for (int depth = 0; depth < 4; ++depth)
    if (RE2::GlobalReplace(&text, block, " = { \\1 }") == 0) break;
  RE2::GlobalReplace(&text, separator, " ");
  // Looks for the "{ " that the block pass writes, so it has to run after that pass.
  RE2::GlobalReplace(&text, opening, "{ ");
  RE2::GlobalReplace(&text, negated, "\\1NOT ");
  RE2::GlobalReplace(&text, leading, "\\1\\2");
}

void rewrite(std::string& text) {
  if (text.empty()) return;
  // `modding_words` copies its input before changing it, so the result can be assigned over the
  // text it was given.
  text = modding_words(text);
}

}  // namespace

std::string modding_words(std::string_view text) {
  std::string out(text);
  for (const Rewrite& rule : rewrites()) RE2::GlobalReplace(&out, *rule.pattern, rule.replacement);
  // Runs on the finished wording, so condition keys that the rules carried over in their captures
  // are converted as well.
  write_conditions_as_script(out);
  return out;
}

void put_in_modding_words(model::merge::MergeReport& report) {
  for (auto& record : report.conflict_resolutions) rewrite(record.reason);
  for (std::string& warning : report.warnings) rewrite(warning);
  for (auto& record : report.handler_resolutions)
    if (record.rationale) rewrite(*record.rationale);
  // Optional texts are rewritten only where present, so an absent reason stays absent.
  if (report.fatal_reason) rewrite(*report.fatal_reason);
}

void put_in_modding_words(ReviewSummary& review) {
  for (ReviewUnit& unit : review.units) {
    rewrite(unit.summary);
    for (std::string& note : unit.notes) rewrite(note);
    for (auto& record : unit.handler_resolutions)
      if (record.rationale) rewrite(*record.rationale);
  }
  // Reasons sit at two levels, one on the conflict and an optional one on each leaf under its
  // nodes. Snippets and candidate texts are left as they are, because they show script and not
  // messages.
  for (ReviewConflict& conflict : review.conflicts) {
    rewrite(conflict.reason);
    for (ReviewConflictNode& node : conflict.nodes)
      for (ReviewNodeConflict& one : node.conflicts)
        if (one.reason) rewrite(*one.reason);
  }
}

}  // namespace kelm::merge::review

/*
 * Renders a merge report as plain text, gathered line by line in one shared vector and joined at
 * the end. The order of the calls in the entry point is the order of the text: status and
 * counters, then conflicts, dependency misuse, version mismatches and cross-tagged mods. A section
 * whose list is empty adds nothing, not even its blank line. Conflicts left to the user and
 * misused dependencies also get kelm.toml entries to paste. The set of cross-tagged mods is
 * computed once and used twice, for the count near the top and for the last section.
 */
#include "kelm/merge/analyze/render_merge_report.h"

#include <algorithm>
#include <span>
#include <iterator>
#include <map>
#include <ranges>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/merge/resolution/persisted_resolution.h"
#include "kelm/merge/structured/tree_kernel/conflict_wording.h"
#include "kelm/platform/toml/writer.h"

namespace kelm::game::eu4::analysis::report {
namespace {

using model::merge::DepMisuseFinding;
using model::merge::MergeReport;

using Lines = std::vector<std::string>;

std::string status_word(model::merge::MergeReportStatus status) {
  std::string word(model::merge::merge_report_status_name(status));
  // In ASCII a small letter lies 32 above its capital ('a' is 97, 'A' is 65). The range test
  // leaves other bytes alone, and the result does not depend on the locale.
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return word;
}

// A display value between double quotes, its own double quotes backslashed.
std::string display_quoted(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 only continuation bytes
// have. "é" is the two bytes C3 A9 and counts as one.
std::size_t utf8_length(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Widths are measured in bytes but filled up to that many characters, so a name beyond ASCII
// gets more blanks than its look asks for; kept so that columns match reports written before.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t length = utf8_length(text);
  // Text is never cut. With a width of 2, "é" has length 1 and gets one blank, which makes three
  // bytes.
  if (length < width) out.append(width - length, ' ');
  return out;
}

std::string false_positive_note(std::uint32_t count) {
  if (count == 0) return "(no false-positive deletes)";
  if (count == 1) return "(1 false-positive delete!)";
  return fmt::format("({} false-positive deletes!)", count);
}

// Counters are printed under the report's field names and also when they are zero. The
// definition_module figures are not among them.
void add_counters(const MergeReport& report, Lines& lines) {
  const std::pair<std::string_view, std::uint64_t> counters[] = {
      {"manual_conflict_count", report.manual_conflict_count},
      {"unsupported_input_count", report.unsupported_input_count},
      {"engine_failure_count", report.engine_failure_count},
      {"generated_file_count", report.generated_file_count},
      {"copied_file_count", report.copied_file_count},
      {"overlay_file_count", report.overlay_file_count},
      {"base_passthrough_skipped_file_count", report.base_passthrough_skipped_file_count},
      {"noop_skipped_file_count", report.noop_skipped_file_count},
      {"cross_file_noop_skipped_file_count", report.cross_file_noop_skipped_file_count},
      {"per_entry_noop_skipped_count", report.per_entry_noop_skipped_count},
  };
  for (const auto& [name, value] : counters) lines.push_back(fmt::format("{}: {}", name, value));
  const auto& v = report.validation;
  lines.push_back(fmt::format(
      "validation: fatal_errors={} strict_findings={} advisory_findings={} parse_errors={} unresolved_references={} "
      "missing_localisation={}",
      v.fatal_errors, v.strict_findings, v.advisory_findings, v.parse_errors, v.unresolved_references,
      v.missing_localisation));
}

// The conflict's kind as a modder reads it; the report file keeps the kind's name.
std::string_view kind_words(model::merge::ConflictKind kind) {
  // Only DeepMergeable is tested, so a kind added to the enum later would get the second wording
  // until it is given its own.
  return kind == model::merge::ConflictKind::DeepMergeable ? "several mods changed the same block"
                                                           : "a key the game reads once, given more than once";
}

// The parts of a '/'-joined address.
std::vector<std::string> address_parts(std::string_view address) {
  std::vector<std::string> parts;
  // "a/b" gives "a" and "b", and an empty address gives no parts. A trailing slash adds nothing,
  // because the loop ends once the rest is empty, while a leading or doubled slash gives an empty
  // part.
  for (std::string_view rest = address; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    parts.emplace_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return parts;
}

// The leaf's place as the script reads it: the labels the merge gives `if`/`else` chains become
// the script's own words.
std::string leaf_address(const model::merge::LeafConflictDetail& leaf) {
  std::vector<std::string> parts = address_parts(leaf.address_path);
  // The key is appended whole and not split, so a '/' inside it stays within one part.
  parts.push_back(leaf.address_key);
  return ::kelm::merge::structured::tree_kernel::readable_address(parts);
}

// The mods whose versions the conflicts of `entry` set against each other: those of `definition`
// (its leaves' addresses start with it), or of the whole file without one.
std::vector<std::string> mods_of(const model::merge::MergeReportConflictResolution& entry,
                                 std::string_view definition = {}) {
  // Kept in the order of first appearance, each mod once, which is also the order in which the
  // choices are later offered.
  std::vector<std::string> mods;
  for (const auto& leaf : entry.leaf_conflicts) {
    const std::string address =
        leaf.address_path.empty() ? leaf.address_key : fmt::format("{}/{}", leaf.address_path, leaf.address_key);
    // The slash added to the definition keeps the match on whole steps: "ideas/foo" takes in
    // "ideas/foo/cost" but not "ideas/foobar". The equality test covers a leaf that is the
    // definition itself.
    if (!definition.empty() && address != definition && !address.starts_with(fmt::format("{}/", definition))) continue;
    for (const auto& c : leaf.contributors)
      if (std::ranges::find(mods, c.mod_id) == mods.end()) mods.push_back(c.mod_id);
  }
  return mods;
}

void add_block(std::string_view block, Lines& lines) {
  // Empty pieces are dropped, so neither a trailing newline nor a blank line in the block leaves
  // an empty line in the report.
  for (const auto line : std::views::split(block, '\n'))
    if (!std::string_view(line).empty()) lines.push_back(fmt::format("      {}", std::string_view(line)));
}

// The comment above a suggested entry: what it keeps, and which other mods could stand there.
std::string choice_comment(std::string_view path, std::string_view what, std::string_view kept,
                           const std::vector<std::string>& mods) {
  // With mods A, B and C and B kept, the comment ends in "; or prefer_mod = "A", or prefer_mod =
  // "C"". When no other mod took part, that tail is left out.
  std::vector<std::string> others;
  for (const auto& mod : mods)
    if (mod != kept) others.push_back(fmt::format("prefer_mod = {}", platform::toml::quote_string(mod)));
  std::string comment = fmt::format("{}: {} -> {}'s version, as the playset loads it", path, what, kept);
  if (!others.empty()) comment += fmt::format("; or {}", fmt::join(others, ", or "));
  return comment;
}

// For each conflicting definition left to the modder: the kelm.toml entry the dialog would save,
// ready to paste. It keeps the version the playset loads; its comment names the other choices.
// Conflicts the merge cannot pin to one definition are decided for the whole file.
void add_suggested_resolutions(const model::merge::MergeReportConflictResolution& entry, Lines& lines) {
  namespace persisted = ::kelm::merge::resolution::persisted_resolution;
  // Entries deferred for another reason may list fallbacks too, but there is no choice between
  // versions to offer for them.
  if (entry.deferred_reason != model::merge::DeferredUnitReason::NeedsUserChoice) return;
  Lines blocks;
  // Points into entry.fallbacks, which this function does not change, so it stays valid after the
  // loop.
  const model::merge::ConflictFallback* whole_file = nullptr;
  for (const auto& fallback : entry.fallbacks) {
    // An empty mod id means the base game's version was written, and prefer_mod would have no mod
    // to name.
    if (fallback.mod_id.empty()) continue;
    if (fallback.definition.empty()) {
      whole_file = &fallback;  // the last: the mod loaded last
      continue;
    }
    // The definition narrows the mods to those with a leaf at or below it, so the comment does not
    // offer a mod that conflicts only elsewhere in the file.
    const auto comment =
        choice_comment(entry.path, fallback.definition, fallback.mod_id, mods_of(entry, fallback.definition));
    add_block(persisted::definition_choice_text(entry.path, {address_parts(fallback.definition), fallback.mod_id}, comment),
              blocks);
  }
  // Done after the loop so that at most one whole-file entry is suggested, however many such
  // fallbacks there are, and it follows the entries for single definitions.
  if (whole_file != nullptr) {
    add_block(persisted::file_choice_text(entry.path, whole_file->mod_id,
                                          choice_comment(entry.path, "the whole file", whole_file->mod_id, mods_of(entry))),
              blocks);
  }
  // The blocks are collected apart from the report's lines so that the heading below appears only
  // when there is something to paste.
  if (blocks.empty()) return;
  lines.emplace_back("    decide it in kelm.toml (prefer_mod names the version the merge writes):");
  std::ranges::move(blocks, std::back_inserter(lines));
}

void add_conflict_resolutions(const MergeReport& report, Lines& lines) {
  if (report.conflict_resolutions.empty()) return;
  lines.emplace_back();
  lines.push_back(fmt::format("conflict_resolutions: {}", report.conflict_resolutions.size()));
  for (const auto& entry : report.conflict_resolutions) {
    lines.push_back(fmt::format("  - path: {}", entry.path));
    lines.push_back(fmt::format("    reason: {}", entry.reason));
    lines.push_back(fmt::format("    deferred_reason: {}", model::merge::deferred_unit_reason_name(entry.deferred_reason)));
    if (entry.kind) lines.push_back(fmt::format("    kind: {}", kind_words(*entry.kind)));
    for (const auto& fallback : entry.fallbacks)
      lines.push_back(fmt::format("    kept the playset's version: {}{}",
                                  fallback.definition.empty() ? std::string("the whole file") : fallback.definition,
                                  fallback.mod_id.empty() ? std::string(" (base game)")
                                                          : fmt::format(" ({})", fallback.mod_id)));
    // Has to come before the test for leaves: an entry without any can still have a fallback to
    // suggest, and the `continue` would skip it.
    add_suggested_resolutions(entry, lines);
    if (entry.leaf_conflicts.empty()) continue;
    lines.emplace_back("    leaf_conflicts:");
    // An information entry can name a whole file's definitions: its reason gives the count and the
    // first names, the text the first leaves, and the report file every one.
    constexpr std::size_t kInformationLeaves = 12;
    // An Information entry with 15 leaves shows 12 and then "... and 3 more"; one with exactly 12
    // shows them all. Entries with any other reason are never cut, since their leaves are what the
    // user has to decide on or look into.
    const bool cut = entry.deferred_reason == model::merge::DeferredUnitReason::Information &&
                     entry.leaf_conflicts.size() > kInformationLeaves;
    // first() requires the span to hold at least that many elements, which `cut` has already
    // established. Both branches are views, so no leaf is copied.
    const auto shown = cut ? std::span(entry.leaf_conflicts).first(kInformationLeaves) : std::span(entry.leaf_conflicts);
    for (const auto& leaf : shown) {
      lines.push_back(fmt::format("      - address: {} conflict_id: {}", leaf_address(leaf), leaf.conflict_id));
      if (leaf.kind) lines.push_back(fmt::format("        kind: {}", kind_words(*leaf.kind)));
      for (const auto& c : leaf.contributors)
        lines.push_back(fmt::format("          - {}:{} precedence={}", c.mod_id, c.mod_version, c.precedence));
    }
    if (cut)
      lines.push_back(fmt::format("      - ... and {} more, in the report file (.kelm/kelm-merge-report.json)",
                                  entry.leaf_conflicts.size() - kInformationLeaves));
  }
}

std::size_t widest(const std::vector<const DepMisuseFinding*>& findings, auto field) {
  std::size_t width = 0;
  // `field` may return a string by value. That temporary lives until the end of this statement,
  // long enough for size(), but the view must not be kept beyond it.
  for (const DepMisuseFinding* f : findings) width = std::max(width, std::string_view(field(*f)).size());
  return width;
}

void add_dep_misuse(const MergeReport& report, Lines& lines) {
  if (report.dep_misuse.empty()) return;
  lines.emplace_back();
  lines.push_back(
      fmt::format("\u26a0 Dependency misuse detected ({} declarations to non-referenced mods):", report.dep_misuse.size()));

  // Groups by the id of the dependency. The map's keys are views into the report's own strings,
  // which outlive it, and its order makes the groups come out sorted by id.
  std::map<std::string_view, std::vector<const DepMisuseFinding*>> groups;
  for (const DepMisuseFinding& f : report.dep_misuse) groups[f.suspicious_dep_id].push_back(&f);
  for (auto& [id, members] : groups) {
    // Sorted by mod id, then display name. The sort is stable, so findings equal in both keep the
    // report's order.
    std::stable_sort(members.begin(), members.end(), [](const DepMisuseFinding* a, const DepMisuseFinding* b) {
      return std::tie(a->mod_id, a->mod_display_name) < std::tie(b->mod_id, b->mod_display_name);
    });
  }

  const auto mod_id = [](const DepMisuseFinding& f) -> const std::string& { return f.mod_id; };
  const auto mod_name = [](const DepMisuseFinding& f) -> const std::string& { return f.mod_display_name; };
  // Collects the findings in the order they are printed, so that the override blocks at the end
  // follow the same order as the lists above them.
  std::vector<const DepMisuseFinding*> block_order;
  std::vector<const DepMisuseFinding*> others;
  for (const auto& [id, members] : groups) {
    // A dependency with a single finding gets no heading of its own and goes to the shared list
    // below.
    if (members.size() == 1) {
      others.push_back(members.front());
      continue;
    }
    lines.emplace_back();
    lines.push_back(fmt::format("  {} mods declare dependencies on {} ({}):", members.size(),
                                display_quoted(members.front()->suspicious_dep_display_name), id));
    // Widths are taken for each group, so a long name in one group does not widen the columns of
    // another.
    const std::size_t w1 = widest(members, mod_id);
    const std::size_t w2 = widest(members, mod_name);
    for (const DepMisuseFinding* f : members) {
      lines.push_back(fmt::format("    {}  {}  {}", padded(f->mod_id, w1), padded(f->mod_display_name, w2),
                                  false_positive_note(f->evidence.false_remove_count)));
      block_order.push_back(f);
    }
  }
  if (!others.empty()) {
    lines.emplace_back();
    lines.emplace_back("  Other declarations:");
    const std::size_t w1 = widest(others, mod_id);
    const std::size_t w2 = widest(others, mod_name);
    // Id and name are joined first and padded as one column, so the notes after them line up.
    const auto target = [](const DepMisuseFinding& f) { return f.suspicious_dep_id + " " + f.suspicious_dep_display_name; };
    const std::size_t w3 = widest(others, target);
    for (const DepMisuseFinding* f : others) {
      lines.push_back(fmt::format("    {}  {}  \u2192 {}  {}", padded(f->mod_id, w1), padded(f->mod_display_name, w2),
                                  padded(target(*f), w3), false_positive_note(f->evidence.false_remove_count)));
    }
    block_order.insert(block_order.end(), others.begin(), others.end());
  }
  lines.emplace_back();
  lines.emplace_back("  Override locally \u2014 copy this block into kelm.toml at your playset root:");
  // TOML basic strings, so that a pasted block parses whatever the ids hold.
  for (const DepMisuseFinding* f : block_order) {
    // Every finding gets its own table, because each [[overrides]] header in TOML starts a new
    // element of the array and an override names one mod and one dependency.
    lines.emplace_back();
    lines.emplace_back("  [[overrides]]");
    lines.push_back(fmt::format("  mod = {}", platform::toml::quote_string(f->mod_id)));
    lines.push_back(fmt::format("  dep = {}", platform::toml::quote_string(f->suspicious_dep_id)));
  }
}

std::string_view severity_icon(model::analysis::Severity severity) {
  switch (severity) {
    case model::analysis::Severity::Error: return "\u2716";
    case model::analysis::Severity::Warning: return "\u26a0";
    case model::analysis::Severity::Info: return "\u2139";
  }
  // Reached only by a value outside the enumerators, which then shows as a warning. The switch has
  // no default, so a compiler can point out an enumerator that was added but not handled.
  return "\u26a0";
}

void add_version_mismatch(const MergeReport& report, Lines& lines) {
  if (report.version_mismatch.empty()) return;
  lines.emplace_back();
  lines.push_back(fmt::format("\u26a0 Mod supported_version mismatch detected ({} findings):", report.version_mismatch.size()));
  for (const auto& f : report.version_mismatch) {
    lines.emplace_back();
    lines.push_back(fmt::format("  {} mod {} ({}) declares supported_version = {}", severity_icon(f.severity), f.mod_id,
                                display_quoted(f.mod_display_name), display_quoted(f.supported_version)));
    lines.push_back(fmt::format("  but vanilla game version is {}.", display_quoted(f.game_version)));
    lines.push_back("  " + f.message);
  }
}

void add_cross_tagged(const std::set<std::string>& ids, Lines& lines) {
  // The caller passes the set in, so this list and the count near the top of the report cannot
  // disagree.
  if (ids.empty()) return;
  lines.emplace_back();
  lines.push_back(fmt::format("\u26a0 Cross-tagged mods ({} {} with both V1 stale-target AND V2 version-mismatch):",
                              ids.size(), ids.size() == 1 ? "mod" : "mods"));
  for (const std::string& id : ids) lines.push_back("  " + id);
}

}  // namespace

std::set<std::string> cross_tagged_mod_ids(const MergeReport& report) {
  // Views are enough here because the set is used only while the report is at hand. The ids that
  // are returned are copies, so they may outlive the report.
  std::set<std::string_view> stale;
  for (const auto& target : report.stale_vanilla_targets) stale.insert(target.mod_id);
  std::set<std::string> ids;
  // A mod qualifies only when it has both a stale target and a version mismatch. Several findings
  // for the same mod collapse into one id.
  for (const auto& finding : report.version_mismatch)
    if (stale.contains(finding.mod_id)) ids.insert(finding.mod_id);
  return ids;
}

std::string render_merge_report_text(const MergeReport& report) {
  // Worked out before any line is added, since the count stands above the sections the ids come
  // from.
  const std::set<std::string> cross_tagged = cross_tagged_mod_ids(report);
  Lines lines{"Kelm Merge Report", "status: " + status_word(report.status)};
  if (report.fatal_reason) lines.push_back("[FATAL] " + *report.fatal_reason);
  if (report.cache_source) lines.push_back("cache_source: " + *report.cache_source);
  if (!cross_tagged.empty()) {
    lines.push_back(fmt::format(
        "cross_tagged_mods: {} (mods with both V1 stale-target AND V2 version-mismatch \u2014 likely outdated or "
        "unmaintained)",
        cross_tagged.size()));
  }
  add_counters(report, lines);
  add_conflict_resolutions(report, lines);
  add_dep_misuse(report, lines);
  add_version_mismatch(report, lines);
  add_cross_tagged(cross_tagged, lines);
  std::string text;
  // The first line is never empty, so `text` is empty only on the first pass. Blank lines in
  // between keep their newline, and the text ends without one.
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace kelm::game::eu4::analysis::report

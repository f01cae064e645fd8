/*
 * Matches a kernel message against a fixed set of patterns, one per message shape, and rebuilds
 * the sentence from the captured numbers. readable_conflict_message tries the shapes in turn and
 * hands revision lists, moves and control-flow findings to the helpers above it, which look names
 * up in the ConflictWording passed along. A message that fits no shape comes back with at most its
 * child-slot wording replaced, so an unknown text still reaches the reader. readable_address
 * stands apart: it works on a key path instead of a message and uses none of those helpers.
 */
#include "kelm/merge/structured/tree_kernel/conflict_wording.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace kelm::merge::structured::tree_kernel {
namespace {

std::string quoted_place(const ConflictWording& wording) {
  // The backticks go around a real place only, so both results fit the middle of a sentence.
  return wording.place.empty() ? std::string("the file") : fmt::format("`{}`", wording.place);
}

std::string revision_name(const ConflictWording& wording, std::string_view number) {
  // strtoul needs a terminated string, which a view does not guarantee, hence the copy. Text
  // without leading digits parses as 0.
  const auto revision = static_cast<kernel::RevisionId>(std::strtoul(std::string(number).c_str(), nullptr, 10));
  if (const auto found = wording.revisions.find(revision); found != wording.revisions.end()) return found->second;
  // Reached when the map has no entry: revision 3 then reads "input 3", using the digits as they
  // were passed in.
  return revision == kernel::kBaseRevision ? std::string("the base game") : fmt::format("input {}", number);
}

// Parses "1, 3" into 1 and 3: the second piece is " 3", and strtoul skips the leading space. A
// trailing comma adds nothing, because `start` has then reached the end of the list.
std::vector<kernel::RevisionId> revision_numbers(std::string_view list) {
  std::vector<kernel::RevisionId> out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    out.push_back(static_cast<kernel::RevisionId>(std::strtoul(std::string(list.substr(start, comma - start)).c_str(), nullptr, 10)));
    start = comma + 1;
  }
  return out;
}

// The mods involved in the conflict other than those in `list`; "another mod" when none is known.
std::string other_mods(const ConflictWording& wording, std::string_view list) {
  const auto listed = revision_numbers(list);
  std::vector<std::string> names;
  // With revisions 1, 2 and 3 involved and "1, 3" listed, the result names revision 2. The base is
  // passed over because it is not a mod. Names follow the order of `involved`.
  for (const kernel::RevisionId r : wording.involved)
    if (r != kernel::kBaseRevision && std::ranges::find(listed, r) == listed.end())
      names.push_back(revision_name(wording, std::to_string(r)));
  if (names.empty()) return "another mod";
  return fmt::format("{}", fmt::join(names, ", "));
}

// "1, 3" as the mods' names joined the same way.
std::string revision_names(const ConflictWording& wording, std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // `start` equals the size for an empty list or after a trailing comma; substr then gives an
  // empty view, which is dropped below.
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    // The leading spaces are stripped because revision_name may print the number itself, as in
    // "input 3", where a space would show up twice.
    std::string_view number = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    if (!number.empty()) names.push_back(revision_name(wording, number));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fmt::format("{}", fmt::join(names, ", "));
}

std::string moved_text(const ConflictWording& wording, std::string_view count) {
  // Falls back to the conflict's place when the moved node has no name of its own.
  const std::string node = wording.moved.empty() ? quoted_place(wording) : fmt::format("`{}`", wording.moved);
  // Without known targets the sentence stops here, since there are no places to offer as a choice.
  if (wording.moved_to.empty()) return fmt::format("{} mods moved {} to different places", count, node);
  std::vector<std::string> places;
  for (const auto& [mod, parent] : wording.moved_to)
    places.push_back(fmt::format("{} puts it under {}", mod, parent.empty() ? std::string("the top level") : fmt::format("`{}`", parent)));
  return fmt::format("{} mods moved {} to different places: {}; choose the mod whose place to keep", count, node,
                     fmt::join(places, ", "));
}

// "base:", "output:" or "revision:N:" at the start of a finding: its length and who it names.
std::optional<std::pair<std::size_t, std::string>> finding_origin(std::string_view text, const ConflictWording& wording) {
  // The lengths 5 and 7 include the colon, so the caller lands on the first character of the
  // place.
  if (text.starts_with("base:")) return std::pair{std::size_t{5}, std::string("the base game")};
  if (text.starts_with("output:")) return std::pair{std::size_t{7}, std::string("the merged file")};
  if (!text.starts_with("revision:")) return std::nullopt;
  // 9 is the length of "revision:". For "revision:12:$/a" the second colon is at 11, the number is
  // "12" and the returned length is 12.
  const std::size_t colon = text.find(':', 9);
  if (colon == std::string_view::npos || colon == 9) return std::nullopt;
  const std::string_view number = text.substr(9, colon - 9);
  // Demanding digits keeps a place that merely starts with "revision:" from passing as an origin,
  // which would split an entry in findings_text.
  if (!std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::pair{colon + 1, revision_name(wording, number)};
}

// "$/a[0]/b[1]/else[0]" as "a/b[1]/else": the first of a key needs no number.
std::string readable_place(std::string_view place) {
  // A place without the "$/" start is handed back whole, with its "[0]" parts kept.
  if (!place.starts_with("$/")) return std::string(place);
  std::string out(place.substr(2));
  // Both brackets belong to the pattern, so "[0]" goes while "[10]" stays.
  static const RE2 first(R"(\[0\])");
  RE2::GlobalReplace(&out, first, "");
  return out;
}

// The findings of "N control-flow finding(s) require review: origin:place, ..." grouped by place,
// each with the versions it was found in.
std::string findings_text(std::string_view count, std::string_view listed, const ConflictWording& wording) {
  // A vector of pairs instead of a map keeps the places in the order they first appear in the
  // message.
  std::vector<std::pair<std::string, std::vector<std::string>>> places;
  std::size_t at = 0;
  while (at < listed.size()) {
    const auto origin = finding_origin(listed.substr(at), wording);
    // The empty string tells readable_conflict_message to keep the kernel's text. This can happen
    // for the first entry only: later ones start where the inner loop has already recognised an
    // origin.
    if (!origin) return {};
    const std::size_t start = at + origin->first;
    std::size_t end = start;
    // A place may itself contain ", ", so a comma ends an entry only when an origin follows it. In
    // "base:$/a, b, output:$/c" the first comma is followed by "b", so the search goes on and the
    // first place is "a, b".
    while (true) {
      end = listed.find(", ", end);
      if (end == std::string_view::npos || finding_origin(listed.substr(end + 2), wording)) break;
      end += 2;
    }
    const std::string place = readable_place(listed.substr(start, end == std::string_view::npos ? end : end - start));
    auto it = std::ranges::find(places, place, &std::pair<std::string, std::vector<std::string>>::first);
    // insert returns the new element, so the push below serves both a known and a new place.
    // "base:$/a, output:$/a" thus becomes "a (in the base game, the merged file)".
    if (it == places.end()) it = places.insert(places.end(), {place, {}});
    it->second.push_back(origin->second);
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  std::vector<std::string> parts;
  for (const auto& [place, origins] : places) parts.push_back(fmt::format("{} (in {})", place, fmt::join(origins, ", ")));
  return fmt::format("{} control-flow finding(s) require review, an `else` or `else_if` without the `if` it belongs "
                     "to or a repeated condition: {}",
                     count, fmt::join(parts, "; "));
}

}  // namespace

// Builds the address segment by segment: "a", "clausewitz.control_flow.guarded_branch:x", "body",
// "b" gives "a/if (x)/b".
std::string readable_address(const std::vector<std::string>& path) {
  constexpr std::string_view kControlFlow = "clausewitz.control_flow.";
  constexpr std::string_view kGuarded = "clausewitz.control_flow.guarded_branch:";
  std::vector<std::string> out;
  for (const std::string& segment : path) {
    // A chain is keyed by its extent ("open" when no `else` closes it), a branch's statements by "body".
    if (segment == "open" || segment == "complete" || segment == "body") continue;
    // The guarded and else labels also begin with the general control-flow prefix, so they must be
    // tested before it; otherwise both would come out as a bare "if".
    if (segment.starts_with(kGuarded)) {
      out.push_back(fmt::format("if ({})", segment.substr(kGuarded.size())));
    } else if (segment == "clausewitz.control_flow.else_branch") {
      out.emplace_back("else");
    } else if (segment.starts_with(kControlFlow)) {
      out.emplace_back("if");
    } else {
      out.push_back(segment);
    }
  }
  return fmt::format("{}", fmt::join(out, "/"));
}

std::string readable_conflict_message(std::string_view message, const ConflictWording& wording) {
  // A definition module's conflicts carry the definition they lie in before the kernel's text.
  constexpr std::string_view kDefinition = "definition `";
  if (message.starts_with(kDefinition)) {
    // The patterns below are anchored at the start and would miss a message behind this prefix, so
    // the prefix is kept as it is and the rest is translated by a recursive call on a shorter
    // text. With no closing "`: " the whole message goes on to the patterns.
    const std::size_t end = message.find("`: ", kDefinition.size());
    if (end != std::string_view::npos)
      return std::string(message.substr(0, end + 3)) + readable_conflict_message(message.substr(end + 3), wording);
  }
  // Static, so each expression is compiled once. Class and node numbers are matched without a
  // group, which is how they drop out of the new sentence. The wordings exclude one another, so
  // the order of the tests below does not decide the result.
  static const RE2 deleted(R"(^revisions ([0-9, ]+) deleted class \d+ while another revision changed it(.*)$)");
  static const RE2 changed(R"(^(\d+) revisions changed class \d+ differently$)");
  static const RE2 inserted(R"(^(\d+) revisions inserted divergent content into class \d+$)");
  static const RE2 moved(R"(^revisions moved class \d+ to (\d+) different parents$)");
  static const RE2 cycle(R"(^ordering constraints under class \d+ form a cycle across (\d+) nodes$)");
  static const RE2 unreachable(R"(^live class \d+ is unreachable from the merged root$)");
  static const RE2 ranked(R"(^revision (\d+) node \d+ has (\d+) equally ranked revision (\d+) candidates at score \d+$)");
  // Unlike the others this one has no anchors, because it is replaced inside a longer message.
  static const RE2 slot(R"(required child slot under class \d+)");
  static const RE2 findings(R"(^(\d+) control-flow finding\(s\) require review: (.*)$)");
  const re2::StringPiece text(message.data(), message.size());
  std::string a, b, c;
  // `b` holds whatever follows "changed it", with its own punctuation, and is appended as it
  // stands. For "revisions 1, 3 deleted class 5 while another revision changed it", the names of 1
  // and 3 come first and the remaining involved mods take the place of "another revision".
  if (RE2::FullMatch(text, deleted, &a, &b))
    return fmt::format("{} deleted {} while {} changed it{}", revision_names(wording, a), quoted_place(wording),
                       other_mods(wording, a), b);
  if (RE2::FullMatch(text, changed, &a)) return fmt::format("{} mods changed {} differently", a, quoted_place(wording));
  if (RE2::FullMatch(text, inserted, &a))
    return fmt::format("{} mods added different content to {}", a, quoted_place(wording));
  if (RE2::FullMatch(text, moved, &a)) return moved_text(wording, a);
  if (RE2::FullMatch(text, cycle, &a))
    return fmt::format("the mods put the {} entries of {} in contradicting orders", a, quoted_place(wording));
  if (RE2::FullMatch(text, unreachable)) return fmt::format("{} lost the block that held it", quoted_place(wording));
  if (RE2::FullMatch(text, ranked, &a, &b, &c))
    return fmt::format("{} in {}'s version matches {} places of {}'s version equally well", quoted_place(wording),
                       revision_name(wording, a), b, revision_name(wording, c));
  // When findings_text cannot split the list it returns an empty string, and control falls through
  // to the kernel's own text.
  if (RE2::FullMatch(text, findings, &a, &b))
    if (std::string readable = findings_text(a, b, wording); !readable.empty()) return readable;
  std::string out(message);
  // Replaces each occurrence; a message without one is returned unchanged.
  RE2::GlobalReplace(&out, slot, fmt::format("required child slot under {}", quoted_place(wording)));
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel

/*
 * Writes, for each undecided culture rename, a text that tells the user which entry to add to
 * kelm.toml to settle it. It looks up the mod's file that defines the candidate's group, takes the
 * digest of that file, and renders both with the culture names as a TOML table. The wording
 * depends on the case: several cultures folding into one, a single candidate with a similar name,
 * or candidates that the user has to choose between. If the file or its digest cannot be found,
 * the text is empty.
 */
#include "kelm/merge/transform/culture/adapt/undecided_rename_entries.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "kelm/merge/transform/culture/adapt/culture_document_view.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/platform/toml/writer.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

// The file of the mod whose definition of the candidate's group the game keeps: the file a
// reviewed rename must name.
std::optional<std::string> owning_file(const model::merge::DefinitionModuleInputs& views, const std::string& mod,
                                       const std::string& candidate) {
  // The search goes from the mod's document to the candidate culture, then to its group, and
  // finally to the definition that wins for that group. A gap at any step gives none.
  const auto document = views.module.contributors.find(mod);
  if (document == views.module.contributors.end()) return std::nullopt;
  const auto catalog = culture_document_view(document->second);
  if (!catalog) return std::nullopt;
  const auto culture = catalog->cultures.find(candidate);
  if (culture == catalog->cultures.end()) return std::nullopt;
  const auto winners = views.winning_definitions.find(mod);
  if (winners == views.winning_definitions.end()) return std::nullopt;
  const auto winner = winners->second.find(culture->second.group);
  // A winning definition that belongs to another mod gives none, because the suggested entry pairs
  // the path with this mod.
  if (winner == winners->second.end() || winner->second.mod_id != mod) return std::nullopt;
  return winner->second.path;
}

std::optional<std::string> file_digest(const kelm::input::resolve::InputInventory& inputs, const std::string& mod,
                                       const std::string& path) {
  const auto contributors = inputs.documents.find(path);
  if (contributors == inputs.documents.end()) return std::nullopt;
  for (const auto& contributor : contributors->second) {
    if (contributor.contributor != mod) continue;
    // The digest covers the content of this mod's own copy, as other contributors may have a file
    // at the same path. A copy that cannot be read gives none, and the entry is then left out.
    const auto bytes = platform::fs::read_file_text(kelm::input::resolve::contributor_file(contributor).location);
    if (!bytes) return std::nullopt;
    return platform::hash::sha256_hex(*bytes);
  }
  return std::nullopt;
}

std::string renames_table(const std::string& from, const std::string& to, const std::string& mod,
                          const std::string& file, const std::string& digest) {
  namespace toml = platform::toml;
  // The digest is stored beside the file name, which ties the entry to the content the file had
  // when the suggestion was made.
  const toml::Table entry{{"from", from}, {"to", to}, {"mod", mod}, {"file", file}, {"sha256", digest}};
  // The single entry sits in an array, so the document has the shape of one element of
  // `cultures.renames` and can stand beside entries the project file already has.
  return toml::write_document(toml::Table{{"cultures", toml::Table{{"renames", toml::Array{entry}}}}});
}

std::string quoted_list(std::span<const std::string> names) {
  std::vector<std::string> quoted;
  for (const auto& name : names) quoted.push_back(fmt::format("`{}`", name));
  return fmt::format("{}", fmt::join(quoted, ", "));
}

// Counts the leading bytes the two names share: `abcdx` and `abcdef` give 4.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The one candidate named like the vanished culture (one name begins the other, or they share
// their first four letters and no other candidate shares as many): the culture a modder would
// pick. None when the names do not tell.
std::optional<std::string> named_alike(const correspondence::UndecidedCultureRename& undecided) {
  constexpr std::size_t kAlike = 4;
  std::optional<std::string> best;
  std::size_t best_length = 0;
  bool tied = false;
  for (const auto& candidate : undecided.candidates) {
    const std::size_t length = common_prefix(candidate, undecided.culture);
    // A name that is wholly the beginning of the other counts even when it is shorter than four
    // letters: `ab` is alike to `abcdef` with a length of 2.
    const bool alike = length >= kAlike || length == candidate.size() || length == undecided.culture.size();
    if (!alike || length < best_length) continue;
    // The tie is worked out again for each candidate that gets this far, so a longer match clears
    // an earlier tie. For the vanished `abcdef`, the candidates `abcdx` and `abcdy` tie at 4, and
    // a following `abcdeg` wins with 5. The check on `best` keeps the first candidate from tying
    // with the initial zero.
    tied = length == best_length && best.has_value();
    best = candidate;
    best_length = length;
  }
  if (tied) return std::nullopt;
  return best;
}

// The cultures of `undecided`'s mod that fold into the same culture with it, itself included,
// in name order.
std::vector<std::string> fold_members(const correspondence::UndecidedCultureRename& undecided,
                                      std::span<const correspondence::UndecidedCultureRename> all) {
  // Members must have equal candidate lists, order included. The undecided rename has to be in
  // `all` itself, which keeps the result from being empty, and callers rely on that when they take
  // its first element.
  std::vector<std::string> members;
  for (const auto& other : all)
    if (other.kind == correspondence::UndecidedCultureRename::Kind::Fusion && other.mod == undecided.mod &&
        other.candidates == undecided.candidates)
      members.push_back(other.culture);
  // Sorting makes the first member the same whichever member of the fold is asked about, so they
  // agree on which one carries the entry.
  std::ranges::sort(members);
  return members;
}

// A fold gets one rename, for its first culture: the project file maps one culture to a target,
// so the others keep their own names, as the mods that name them wrote them.
std::string fold_text(const correspondence::UndecidedCultureRename& undecided,
                      std::span<const correspondence::UndecidedCultureRename> all, const std::string& file,
                      const std::string& digest) {
  const std::vector<std::string> members = fold_members(undecided, all);
  const std::string& target = undecided.candidates.front();
  std::vector<std::string> others;
  for (const auto& member : members)
    if (member != members.front()) others.push_back(member);
  // For a fold of `a`, `b` and `c`, the text for `a` goes on to the TOML entry below, while those
  // for `b` and `c` stop here and point to the entry of `a`. This way one fold does not suggest
  // several renames to the same target.
  if (undecided.culture != members.front())
    return fmt::format("`{}` of {} folds into `{}` with {}: the entry suggested for `{}` decides the fold, and `{}` "
                       "keeps its own name",
                       undecided.culture, undecided.mod, target, quoted_list(others.empty() ? members : others),
                       members.front(), undecided.culture);
  return fmt::format("to decide the fold of {} of {} into `{}`, add to kelm.toml (the project file takes one rename per "
                     "target: `{}` becomes `{}` and {} {} {} own name; put another of them in `from` to rename that one "
                     "instead):\n{}",
                     quoted_list(members), undecided.mod, target, undecided.culture, target, quoted_list(others),
                     others.size() == 1 ? "keeps" : "keep", others.size() == 1 ? "its" : "their",
                     renames_table(undecided.culture, target, undecided.mod, file, digest));
}

// Needs at least one candidate. An empty result means that the owning file or its digest was not
// found, since an entry lacking either would be incomplete.
std::string entry_text(const kelm::input::resolve::InputInventory& inputs,
                       const model::merge::DefinitionModuleInputs& views,
                       const correspondence::UndecidedCultureRename& undecided,
                       std::span<const correspondence::UndecidedCultureRename> all) {
  // Every candidate lies in the mod's winning group file, so the first one names the file.
  const std::string& candidate = undecided.candidates.front();
  const auto file = owning_file(views, undecided.mod, candidate);
  if (!file) return {};
  const auto digest = file_digest(inputs, undecided.mod, *file);
  if (!digest) return {};
  if (undecided.kind == correspondence::UndecidedCultureRename::Kind::Fusion)
    return fold_text(undecided, all, *file, *digest);
  // A fold has been dealt with above, so similar names are compared only for the other kinds. The
  // full candidate list is still shown, which lets the user overrule the suggestion.
  if (const auto alike = named_alike(undecided))
    return fmt::format("to decide `{}` of {}, add to kelm.toml (`{}` is named like it; the candidates are {}):\n{}",
                       undecided.culture, undecided.mod, *alike, quoted_list(undecided.candidates),
                       renames_table(undecided.culture, *alike, undecided.mod, *file, *digest));
  // Nothing tells the candidates apart: the user picks, and an entry without a pick is refused.
  std::string entry = renames_table(undecided.culture, "", undecided.mod, *file, *digest);
  // This has to match the way the TOML writer spells an empty string. If it is not found, the
  // entry goes out without the inline hint, and the sentence around it still lists the choices.
  // The hint is placed after a `#`, so the entry still parses as TOML.
  const std::string empty_to = "to = \"\"";
  if (const auto at = entry.find(empty_to); at != std::string::npos)
    entry.insert(at + empty_to.size(), fmt::format("  # choose one of: {}", fmt::join(undecided.candidates, ", ")));
  return fmt::format("to decide `{}` of {}, choose one of {} (their blocks are the same, so nothing tells them "
                     "apart) and add to kelm.toml with the culture you choose as `to`:\n{}",
                     undecided.culture, undecided.mod, quoted_list(undecided.candidates), entry);
}

}  // namespace

std::vector<std::string> undecided_rename_entries(const kelm::input::resolve::InputInventory& inputs,
                                                  const model::merge::DefinitionModuleInputs& views,
                                                  std::span<const correspondence::UndecidedCultureRename> undecided) {
  std::vector<std::string> entries;
  // An empty text keeps its place in the list, so entry i belongs to undecided rename i and the
  // two lists can be read side by side. The whole list is passed along because a fold has to find
  // its other members.
  for (const auto& one : undecided) entries.push_back(entry_text(inputs, views, one, undecided));
  return entries;
}

}  // namespace kelm::merge::transform::culture::adapt

/*
 * Answers the merge's questions from a finished correspondence and words it for people. The
 * identities table links the two halves: entity_identity gives a culture and its rename the same
 * key so that their blocks can be matched, and validate later checks that the merged file does not
 * hold both names side by side. The methods only read the correspondence, so they depend on it
 * being complete before the first call.
 */
#include "kelm/merge/transform/culture/correspondence/culture_correspondence.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/cultures/culture_fold.h"
#include "kelm/game/eu4/cultures/culture_index.h"
#include "kelm/util/quote_escape.h"

namespace kelm::merge::transform::culture::correspondence {

namespace ast = game::eu4::script::parser;
namespace cultures = game::eu4::cultures;

namespace {

// Escaping keeps a quote inside a name from looking like the end of it.
std::string correspondence_quoted(std::string_view text) {
  return "\"" + util::escape_backslashes_and_quotes(text) + "\"";
}

}  // namespace

// Shows renames, group moves and undecided cultures only; identities, groups, rename mods and
// moved fields are left out. A rename of a to b with a move from g1 to g2 lists "a": "b" and then
// "b": "g1" -> "g2".
std::string CultureCorrespondence::describe() const {
  std::string out = "CultureCorrespondence { renames: {";
  const char* separator = "";
  for (const auto& [from, to] : renames) {
    out += fmt::format("{}{}: {}", separator, correspondence_quoted(from), correspondence_quoted(to));
    separator = ", ";
  }
  out += "}, group_moves: [";
  // Reset for each list, so its first entry has no comma before it.
  separator = "";
  for (const auto& move : group_moves) {
    out += fmt::format("{}{}: {} -> {}", separator, correspondence_quoted(move.culture), correspondence_quoted(move.from),
                       correspondence_quoted(move.to));
    separator = ", ";
  }
  out += "]";
  // The undecided part appears only when there is something in it.
  if (!undecided.empty()) {
    out += ", undecided: [";
    separator = "";
    for (const auto& one : undecided) {
      out += fmt::format("{}{} of {}", separator, correspondence_quoted(one.culture), correspondence_quoted(one.mod));
      separator = ", ";
    }
    out += "]";
  }
  return out + " }";
}

// For a fusion, pass the complete undecided list: the partners are found there by an equal
// candidate list, and without them the text ends after "with". The other kind does not look at the
// list.
std::string describe_undecided_rename(const UndecidedCultureRename& undecided,
                                      std::span<const UndecidedCultureRename> all) {
  std::vector<std::string> candidates;
  for (const auto& candidate : undecided.candidates) candidates.push_back(fmt::format("`{}`", candidate));
  if (undecided.kind == UndecidedCultureRename::Kind::Indistinguishable)
    return fmt::format("culture `{}` of {} has indistinguishable rename candidates: {}", undecided.culture,
                       undecided.mod, fmt::join(candidates, ", "));
  std::vector<std::string> others;
  for (const auto& other : all)
    if (other.kind == UndecidedCultureRename::Kind::Fusion && other.candidates == undecided.candidates &&
        other.culture != undecided.culture)
      others.push_back(fmt::format("`{}`", other.culture));
  return fmt::format("culture `{}` of {} merges into {} with {}", undecided.culture, undecided.mod,
                     fmt::join(candidates, ", "), fmt::join(others, ", "));
}

bool CultureCorrespondence::applies_to(model::game_path::GamePath path) const {
  return cultures::is_culture_document(path);
}

// None means the file is acceptable; a text says why it is not. The hierarchy has to parse first,
// because the identity check works on the parsed catalogue.
std::optional<std::string> CultureCorrespondence::validate(const ast::AstFile& merged) const {
  const auto path = model::game_path::GamePathBuf::parse(merged.path);
  if (!path) return fmt::format("invalid culture hierarchy: not a game path `{}`", merged.path);
  // Read as the game loads it, like every version the correspondence was built from.
  cultures::CultureDocument documents[] = {{*path, merged}};
  (void)cultures::fold_culture_redefinitions(documents[0].second);
  const auto catalog = cultures::parse_culture_hierarchy(documents);
  if (!catalog) return fmt::format("invalid culture hierarchy: {}", cultures::debug_findings(catalog.error()));
  // A file can be a valid hierarchy and still fail here, when it defines both the old and the new
  // name of one culture.
  const auto shared = shared_identity_finding(*this, *catalog);
  if (!shared) return std::nullopt;
  return fmt::format("culture correspondence needs review: {}", cultures::debug_findings(std::span(&*shared, 1)));
}

std::optional<kernel::tree::SemanticKey> CultureCorrespondence::entity_identity(
    std::span<const std::string_view> assignment_path, std::string_view key, const ast::AstValue& value) const {
  // A culture sits directly inside its group, so the path must hold just the group's name. Plain
  // values and deeper blocks get no identity.
  if (!value.is_block() || assignment_path.size() != 1) return std::nullopt;
  if (!groups.contains(std::string(assignment_path.front()))) return std::nullopt;
  const auto identity = identities.find(std::string(key));
  // A block whose name was no culture in the catalogues read gets no identity either.
  if (identity == identities.end()) return std::nullopt;
  // With a renamed to b, blocks named a and b both get the key for a.
  return kernel::tree::SemanticKey::unscoped("eu4.culture", identity->second);
}

std::optional<cultures::CultureFinding> shared_identity_finding(const CultureCorrespondence& correspondence,
                                                                const cultures::CultureCatalog& catalog) {
  // The views point into the catalogue and the correspondence, which both outlive this local map.
  std::map<std::string_view, std::string_view> first_with_identity;
  for (const auto& [name, definition] : catalog.cultures) {
    const auto found = correspondence.identities.find(name);
    // A name the correspondence has not seen stands for itself.
    const std::string_view identity = found == correspondence.identities.end() ? std::string_view(name) : found->second;
    // The first holder of an identity stays in the map. With identities a:a and b:a, a enters
    // first, then b fails to enter and the finding names both.
    const auto [first, inserted] = first_with_identity.emplace(identity, name);
    if (inserted) continue;
    return cultures::CultureFinding{
        "ambiguous_culture_correspondence",
        fmt::format("cultures `{}` and `{}` share canonical identity eu4.culture:{}; correspondence needs review",
                    first->second, name, identity),
        std::nullopt};
  }
  return std::nullopt;
}

}  // namespace kelm::merge::transform::culture::correspondence

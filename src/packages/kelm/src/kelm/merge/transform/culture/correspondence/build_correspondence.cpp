/*
 * Compares parent and child culture catalogues and works out which culture of one is a renamed
 * culture of the other. Names from the catalogues first become their own identities; then reviewed
 * renames and equal-block matches are gathered from each triple, and only after the last triple
 * are the single matches split into renames and fusions. The finished renames are applied to an
 * ancestor table and checked as one mapping before group moves are read off. Problems collect in
 * one findings list, and a non-empty list replaces the result, while undecided cultures travel
 * inside a successful one.
 */
#include "kelm/merge/transform/culture/correspondence/build_correspondence.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "kelm/game/eu4/cultures/culture_fold.h"
#include "kelm/game/eu4/cultures/culture_index.h"
#include "kelm/game/eu4/cultures/culture_lookups.h"

namespace kelm::merge::transform::culture::correspondence {

namespace ast = game::eu4::script::parser;
namespace cultures = game::eu4::cultures;
using cultures::CultureCatalog;
using cultures::CultureFinding;

namespace {

constexpr std::string_view kAmbiguousCorrespondence = "ambiguous_culture_correspondence";

// Each name starts as its own identity. A name met again in a later catalogue changes nothing,
// because insert and emplace keep what is there.
void collect_catalog_names(const CultureCatalog& catalog, CultureCorrespondence& out) {
  for (const auto& [group, location] : catalog.groups) out.groups.insert(group);
  for (const auto& [name, definition] : catalog.cultures) out.identities.emplace(name, name);
}

// A vanished culture's one candidate, before fusions are told apart.
struct SingleMatch {
  std::string from;
  std::string to;
  std::string mod;
};

// Each culture the parent defines and the child neither defines nor is told to rename is matched
// with the child cultures whose block equals its own: one such culture is a candidate rename,
// several leave the culture undecided.
void match_unreviewed_renames(const CultureObservationTriple& triple, std::vector<SingleMatch>& matches,
                              CultureCorrespondence& out) {
  const auto& parent = triple.parent->cultures;
  const auto& child = triple.child->cultures;
  for (const auto& [name, definition] : parent) {
    // Reviewed renames are skipped because the caller has already recorded them; matching them
    // again could add a second target.
    if (child.contains(name) || triple.reviewed_renames.contains(name)) continue;
    std::vector<std::string> candidates;
    for (const auto& [candidate, candidate_definition] : child)
      if (cultures::is_rename_candidate(parent, triple.reviewed_renames, definition, candidate, candidate_definition))
        candidates.push_back(candidate);
    // With no candidate the culture counts as removed: it gets neither a rename nor an undecided
    // entry.
    if (candidates.size() == 1) {
      matches.push_back({name, candidates.front(), triple.mod});
    } else if (candidates.size() > 1) {
      out.undecided.push_back(
          {triple.mod, name, std::move(candidates), UndecidedCultureRename::Kind::Indistinguishable});
    }
  }
}

// A candidate that several vanished cultures match is a fusion the user has to confirm: those
// cultures stay undecided. Every other match is a rename.
void record_single_matches(const std::vector<SingleMatch>& matches, CultureCorrespondence& out,
                           CultureFindings& findings) {
  // Sources are counted per target as a set, so two mods making the same rename count once. With a
  // to x from two mods, x has one source and a is renamed; with a to x and b to x, x has two and
  // both cultures stay undecided.
  std::map<std::string, std::set<std::string>> sources_of;
  for (const auto& match : matches) sources_of[match.to].insert(match.from);
  std::set<std::string> undecided;
  for (const auto& match : matches) {
    if (sources_of[match.to].size() < 2) {
      // A culture that became x in one mod and y in another reaches this call twice with different
      // targets, which leaves a finding and so stops the build.
      record_rename(out.renames, findings, match.from, match.to);
      // The first mod to make the rename stays its recorded mod.
      out.rename_mods.try_emplace(match.from, match.mod);
    } else if (undecided.insert(match.from).second) {
      // A culture is listed once as a fusion, with the mod and candidate of its first such match,
      // however many mods repeat it.
      out.undecided.push_back({match.mod, match.from, {match.to}, UndecidedCultureRename::Kind::Fusion});
    }
  }
}

// Triple order decides which definition wins. The pointer refers into that triple's catalogue and
// is null when no view on the chosen side has the name.
const cultures::CultureDefinition* first_definition(std::span<const CultureObservationTriple> triples,
                                                    const std::string& name, bool in_child) {
  for (const auto& triple : triples) {
    const auto& table = (in_child ? triple.child : triple.parent)->cultures;
    if (const auto found = table.find(name); found != table.end()) return &found->second;
  }
  return nullptr;
}

// The root with each rename source some parent defines.
cultures::CultureTable ancestor_cultures(const CultureCatalog& root, const CultureCorrespondence& correspondence,
                                         std::span<const CultureObservationTriple> triples) {
  // The copy leaves the root catalogue untouched. A source can be absent from it when one mod
  // added the culture and a later one renamed it, so its definition is then taken from the first
  // parent view that has it.
  cultures::CultureTable ancestor = root.cultures;
  for (const auto& [from, to] : correspondence.renames)
    if (!ancestor.contains(from))
      if (const auto* definition = first_definition(triples, from, /*in_child=*/false)) ancestor.emplace(from, *definition);
  return ancestor;
}

// The ancestor with every rename applied (target definitions from the first child that has
// them); records the targets' identities and whether a contributor keeps both names.
cultures::CultureTable resulting_cultures(const cultures::CultureTable& ancestor, CultureCorrespondence& correspondence,
                                          std::span<const CultureObservationTriple> triples, CultureFindings& findings) {
  cultures::CultureTable result = ancestor;
  for (const auto& [from, to] : correspondence.renames) {
    // Erasing the source cannot drop a target placed by an earlier pass, because the caller has
    // already refused renames whose target is itself a source.
    result.erase(from);
    // A target that no child defines is taken out even if the ancestor had it, so the mapping
    // check sees a table without it.
    if (const auto* definition = first_definition(triples, to, /*in_child=*/true))
      result.insert_or_assign(to, *definition);
    else
      result.erase(to);
    // A single child that holds both names treats them as two cultures, which contradicts the
    // rename.
    const bool coexist = std::ranges::any_of(triples, [&](const CultureObservationTriple& triple) {
      return triple.child->cultures.contains(from) && triple.child->cultures.contains(to);
    });
    if (coexist)
      findings.push_back({kAmbiguousCorrespondence,
                          fmt::format("culture `{}` and proposed rename `{}` coexist in a contributor", from, to),
                          std::nullopt});
    // This has to overwrite, since the target already has itself as identity. For a renamed to b,
    // the entries a:a and b:b become a:a and b:a, so both names lead to a.
    correspondence.identities.insert_or_assign(to, from);
  }
  return result;
}

// Needs the final renames, as a move is stored under the new name: with a renamed to b, a parent
// holding a in g1 and a child holding b in g2 give a move of b from g1 to g2. The same move seen
// in two triples is stored twice.
void collect_group_moves(std::span<const CultureObservationTriple> triples, CultureCorrespondence& out) {
  for (const auto& triple : triples) {
    for (const auto& [name, definition] : triple.parent->cultures) {
      const auto renamed = out.renames.find(name);
      const std::string& after = renamed == out.renames.end() ? name : renamed->second;
      // The old name is tried first, because a child that did not take part in the rename still
      // uses it.
      auto found = triple.child->cultures.find(name);
      if (found == triple.child->cultures.end()) found = triple.child->cultures.find(after);
      // A culture the child has under neither name was removed, not moved.
      if (found == triple.child->cultures.end() || found->second.group == definition.group) continue;
      CultureGroupMove move{after, definition.group, found->second.group, {}};
      // The group's fields stay empty when the parent view has no metadata for it.
      if (const auto fields = triple.parent->group_metadata.find(definition.group);
          fields != triple.parent->group_metadata.end())
        move.fields = fields->second;
      out.group_moves.push_back(std::move(move));
    }
  }
}

}  // namespace

void record_rename(std::map<std::string, std::string>& renames, CultureFindings& findings, const std::string& from,
                   const std::string& to) {
  // An existing entry is left as it is here, so repeating the same rename is harmless and the
  // message below can still name the earlier target.
  const auto [entry, inserted] = renames.try_emplace(from, to);
  if (inserted || entry->second == to) return;
  findings.push_back({kAmbiguousCorrespondence,
                      fmt::format("culture `{}` has competing rename targets `{}` and `{}`", from, entry->second, to),
                      std::nullopt});
  entry->second = to;
}

// In the plain case the root and parent have a, and the child has b with an equal block: the match
// becomes the rename a to b, the ancestor holds a, the result holds b, and b gets the identity a.
BuiltCorrespondence build_culture_correspondence(const CultureCatalog& root,
                                                 std::span<const CultureObservationTriple> triples) {
  CultureCorrespondence out;
  CultureFindings findings;
  collect_catalog_names(root, out);
  for (const auto& triple : triples) {
    collect_catalog_names(*triple.parent, out);
    collect_catalog_names(*triple.child, out);
  }
  std::vector<SingleMatch> matches;
  for (const auto& triple : triples) {
    const auto reviewed =
        cultures::validate_culture_mapping(triple.parent->cultures, triple.child->cultures, triple.reviewed_renames);
    // An invalid reviewed mapping ends the build with its own findings, before its renames are
    // recorded.
    if (!reviewed) return std::unexpected(reviewed.error());
    for (const auto& [from, to] : triple.reviewed_renames) {
      record_rename(out.renames, findings, from, to);
      out.rename_mods.try_emplace(from, triple.mod);
    }
    match_unreviewed_renames(triple, matches, out);
  }
  // Waits for all triples, since the cultures fused into one target may vanish in different mods.
  record_single_matches(matches, out, findings);
  for (const auto& [from, to] : out.renames) {
    // Identities follow one step only. With a to b and b to c, b would get the identity a but c
    // the identity b, so the three names would not meet.
    if (!out.renames.contains(to)) continue;
    findings.push_back({"unsupported_culture_rename_chain",
                        "sequential culture rename chains require review before composing reference adaptation",
                        std::nullopt});
    return std::unexpected(std::move(findings));
  }
  const auto ancestor = ancestor_cultures(root, out, triples);
  const auto result = resulting_cultures(ancestor, out, triples, findings);
  if (auto checked = cultures::validate_culture_mapping(ancestor, result, out.renames); !checked)
    findings.insert(findings.end(), checked.error().begin(), checked.error().end());
  collect_group_moves(triples, out);
  // Competing targets, coexisting names and a failed mapping check all stop the build here;
  // undecided cultures do not.
  if (!findings.empty()) return std::unexpected(std::move(findings));
  return out;
}

std::optional<BuiltCorrespondence> infer_file_correspondence(const ast::AstFile& base,
                                                             std::span<const ast::AstFile* const> contributors) {
  // A path that does not parse gives none, like a file of another kind, so neither counts as an
  // error.
  const auto path = model::game_path::GamePathBuf::parse(base.path);
  if (!path || !cultures::is_culture_document(*path)) return std::nullopt;
  // Every version is read as the file it is a version of, folded as the game loads it: a
  // culture a file defines twice is its last definition (as in the module documents).
  const auto catalog_of = [&](const ast::AstFile& document) {
    // Works on a copy under the base's path, so folding leaves the caller's tree alone and each
    // version is parsed as the same file.
    cultures::CultureDocument documents[] = {{*path, ast::AstFile{base.path, document.statements}}};
    (void)cultures::fold_culture_redefinitions(documents[0].second);
    return cultures::parse_culture_hierarchy(documents);
  };
  const auto root = catalog_of(base);
  // The error is wrapped explicitly so that the caller can tell a failed reading from none.
  if (!root) return BuiltCorrespondence(std::unexpected(root.error()));
  std::vector<CultureCatalog> catalogs;
  catalogs.reserve(contributors.size());
  for (const auto* contributor : contributors) {
    auto catalog = catalog_of(*contributor);
    if (!catalog) return BuiltCorrespondence(std::unexpected(catalog.error()));
    catalogs.push_back(std::move(*catalog));
  }
  // Triples point into the catalogue vector, so they are made only once it has stopped growing.
  std::vector<CultureObservationTriple> triples;
  triples.reserve(catalogs.size());
  // The base is the parent of each contributor, with no reviewed renames and no mod name, so
  // renames come from equal blocks alone.
  for (const auto& catalog : catalogs) triples.push_back({&*root, &catalog, {}, {}});
  return build_culture_correspondence(*root, triples);
}

}  // namespace kelm::merge::transform::culture::correspondence

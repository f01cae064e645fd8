#include "kelm/merge/transform/culture/adapt/undecided_rename_entries.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>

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
  const auto document = views.module.contributors.find(mod);
  if (document == views.module.contributors.end()) return std::nullopt;
  const auto catalog = culture_document_view(document->second);
  if (!catalog) return std::nullopt;
  const auto culture = catalog->cultures.find(candidate);
  if (culture == catalog->cultures.end()) return std::nullopt;
  const auto winners = views.winning_definitions.find(mod);
  if (winners == views.winning_definitions.end()) return std::nullopt;
  const auto winner = winners->second.find(culture->second.group);
  if (winner == winners->second.end() || winner->second.mod_id != mod) return std::nullopt;
  return winner->second.path;
}

std::optional<std::string> file_digest(const kelm::input::resolve::InputInventory& inputs, const std::string& mod,
                                       const std::string& path) {
  const auto contributors = inputs.documents.find(path);
  if (contributors == inputs.documents.end()) return std::nullopt;
  for (const auto& contributor : contributors->second) {
    if (contributor.contributor != mod) continue;
    const auto bytes = platform::fs::read_file_text(kelm::input::resolve::contributor_file(contributor).location);
    if (!bytes) return std::nullopt;
    return platform::hash::sha256_hex(*bytes);
  }
  return std::nullopt;
}

std::string entry_text(const kelm::input::resolve::InputInventory& inputs,
                       const model::merge::DefinitionModuleInputs& views,
                       const correspondence::UndecidedCultureRename& undecided) {
  const std::string& candidate = undecided.candidates.front();
  const auto file = owning_file(views, undecided.mod, candidate);
  if (!file) return {};
  const auto digest = file_digest(inputs, undecided.mod, *file);
  if (!digest) return {};
  namespace toml = platform::toml;
  const toml::Table entry{
      {"from", undecided.culture}, {"to", candidate}, {"mod", undecided.mod}, {"file", *file}, {"sha256", *digest}};
  std::vector<std::string> choices;
  for (const auto& one : undecided.candidates) choices.push_back(fmt::format("`{}`", one));
  return fmt::format("to decide `{}` of {} ({}), add to kelm.toml with the `to` you choose:\n{}", undecided.culture,
                     undecided.mod, fmt::join(choices, ", "),
                     toml::write_document(toml::Table{{"cultures", toml::Table{{"renames", toml::Array{entry}}}}}));
}

}  // namespace

std::vector<std::string> undecided_rename_entries(const kelm::input::resolve::InputInventory& inputs,
                                                  const model::merge::DefinitionModuleInputs& views,
                                                  std::span<const correspondence::UndecidedCultureRename> undecided) {
  std::vector<std::string> entries;
  for (const auto& one : undecided) entries.push_back(entry_text(inputs, views, one));
  return entries;
}

}  // namespace kelm::merge::transform::culture::adapt

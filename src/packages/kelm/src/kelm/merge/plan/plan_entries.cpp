#include "kelm/merge/plan/plan_entries.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <tuple>

#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/merge/address_patch/defines_leaves.h"
#include "kelm/merge/output/text_extension.h"
#include "kelm/playset/descriptor/descriptor_text.h"
#include "kelm/util/ascii.h"

namespace kelm::merge::plan {

using game::eu4::content::ContentFamilyDescriptor;
using input::resolve::InventoryContributor;
using model::game_path::GamePath;
using model::merge::MergePlanContributor;
using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;

namespace {

std::filesystem::path source_file(const InventoryContributor& contributor) {
  return contributor.root / contributor.path;
}

// A mod file kelm cannot read: where it first fails, and what lifts the hold. Nothing of the
// merge's settings does: no repair of that place can be trusted (a trusted one is applied while
// reading), so the modder mends the line.
std::string unreadable_mod_file(const InventoryContributor& contributor, const check::runtime::VerifiedAstStore& store) {
  const std::string& mod_id = contributor.contributor;
  const check::runtime::AstResult tree = store.verified_ast(input::resolve::contributor_file(contributor));
  if (tree) {
    for (const auto& issue : (*tree)->parse_issues) {
      if (!issue.is_unrepaired()) continue;
      return fmt::format("{}'s file cannot be read at line {}, column {} ({}) and no repair of it can be trusted: mend "
                         "that line in {} and merge again",
                         mod_id, issue.line, issue.column, issue.message, mod_id);
    }
  }
  return fmt::format("cached parse issues in {}", mod_id);
}

// The one problem of a contributor's file for a structural merge, if any.
std::optional<std::string> contributor_problem(GamePath path, const InventoryContributor& contributor,
                                               const check::runtime::VerifiedAstStore& store) {
  const std::string& mod_id = contributor.contributor;
  std::optional<bool> parse_ok = store.parse_status_hint(mod_id, path.as_str());
  if (!parse_ok) parse_ok = contributor.parse_ok;
  if (!parse_ok) return fmt::format("missing cached parse status for {}", mod_id);
  if (!*parse_ok) {
    return contributor.is_base_game ? fmt::format("base game parse issues in {}", mod_id)
                                    : unreadable_mod_file(contributor, store);
  }
  if (!game::eu4::script::documents::is_clausewitz_defines_path(path.as_str())) return std::nullopt;
  const check::runtime::AstResult tree = store.verified_ast(input::resolve::contributor_file(contributor));
  if (!tree) return fmt::format("failed to load AST for {}: {}", mod_id, tree.error());
  if (auto leaves = address_patch::normalize_defines_leaves(**tree); !leaves) {
    return fmt::format("non-normalizable defines in {}: {}", mod_id, leaves.error().display());
  }
  return std::nullopt;
}

}  // namespace

MergePlanContributor plan_contributor(const InventoryContributor& contributor) {
  const std::filesystem::path file = source_file(contributor);
  auto text = playset::descriptor::descriptor_path_string(file);
  return MergePlanContributor{
      .mod_id = contributor.contributor,
      .source_path = text ? std::move(*text) : file.string(),
      .precedence = contributor.precedence,
      .is_base_game = contributor.is_base_game,
  };
}

bool is_localisation_merge_path(GamePath path) {
  const auto components = path.components();
  std::size_t below = 0;
  if (!components.empty() && util::ascii_iequal(components[0], "localisation")) {
    below = 1;
  } else if (components.size() >= 2 && util::ascii_iequal(components[0], "common") &&
             util::ascii_iequal(components[1], "localisation")) {
    below = 2;
  } else {
    return false;
  }
  if (components.size() <= below) return false;
  const auto extension = path.extension();
  return extension && (util::ascii_iequal(*extension, "yml") || util::ascii_iequal(*extension, "yaml"));
}

bool qualifies_for_structural_merge(GamePath path, const ContentFamilyDescriptor* family) {
  return family != nullptr && family->merge_key_source.has_value() &&
         game::eu4::script::documents::classify_document_family(path.as_str()) ==
             model::semantic::DocumentFamily::Clausewitz;
}

std::optional<error::MergeError> structural_contributors_block(GamePath path, const Contributors& contributors,
                                                               const check::runtime::VerifiedAstStore& store) {
  std::vector<std::string> messages;
  for (const auto& contributor : contributors) {
    if (auto problem = contributor_problem(path, contributor, store)) messages.push_back(std::move(*problem));
  }
  if (messages.empty()) return std::nullopt;
  return error::MergeError::validation(
      error::MergeErrorSubject::game(std::string(path.as_str())),
      fmt::format("structural merge blocked by invalid contributors: {}", fmt::join(messages, ", ")));
}

MergePlanEntry classify_plan_entry(GamePath path, const Contributors& contributors,
                                   const ContentFamilyDescriptor* family,
                                   const check::runtime::VerifiedAstStore& store) {
  MergePlanEntry entry{.target = {model::merge::MergeFileTarget{path.to_owned()}}};
  for (const auto& contributor : contributors) entry.contributors.push_back(plan_contributor(contributor));
  if (!entry.contributors.empty()) entry.winner = entry.contributors.back();

  if (contributors.size() == 1) {
    entry.strategy = MergePlanStrategy::CopyThrough;
  } else if (!qualifies_for_structural_merge(path, family)) {
    if (is_localisation_merge_path(path)) {
      entry.strategy = MergePlanStrategy::LocalisationMerge;
    } else {
      entry.strategy = MergePlanStrategy::LastWriterOverlay;
      if (!output::has_text_extension(path)) entry.notes.emplace_back("binary overlap resolved by last-writer-overlay");
    }
  } else if (auto block = structural_contributors_block(path, contributors, store)) {
    entry.strategy = MergePlanStrategy::ManualConflict;
    entry.winner.reset();
    entry.notes.push_back(block->display());
  } else {
    entry.strategy = MergePlanStrategy::StructuralMerge;
  }
  return entry;
}

std::vector<MergePlanContributor> module_contributors(const std::vector<ModuleFile>& files) {
  std::vector<std::pair<std::filesystem::path, const InventoryContributor*>> pairs;
  for (const auto& [path, contributors] : files) {
    for (const auto& contributor : *contributors) pairs.emplace_back(source_file(contributor), &contributor);
  }
  std::ranges::stable_sort(pairs, [](const auto& a, const auto& b) {
    // std::filesystem::path compares component by component.
    return std::tie(a.second->precedence, a.first, a.second->contributor) <
           std::tie(b.second->precedence, b.first, b.second->contributor);
  });
  std::vector<MergePlanContributor> out;
  out.reserve(pairs.size());
  for (const auto& pair : pairs) out.push_back(plan_contributor(*pair.second));
  return out;
}

bool covers_directory(std::string_view dir, std::string_view path) {
  return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

std::vector<std::expected<model::merge::MergeModuleOutput, std::string>> module_outputs(
    std::span<const PlannedModuleOutput> planned, std::span<const std::string> namespace_directories) {
  std::vector<std::expected<model::merge::MergeModuleOutput, std::string>> outputs;
  for (const auto& output : planned) {
    const bool keep = output.keep_prefix || std::ranges::any_of(namespace_directories, [&](const std::string& dir) {
                        return covers_directory(dir, output.prefix);
                      });
    auto path = model::game_path::GamePathBuf::parse(output.output_path);
    if (!path) {
      outputs.emplace_back(std::unexpected(path.error().display()));
      continue;
    }
    auto created = model::merge::MergeModuleOutput::create(
        std::move(*path), keep ? std::optional<std::string>(output.prefix) : std::nullopt);
    if (created) {
      outputs.emplace_back(std::move(*created));
    } else {
      outputs.emplace_back(std::unexpected(
          fmt::format("definition module output {} is not inside a namespace directory", output.output_path)));
    }
  }
  return outputs;
}

std::expected<std::vector<model::merge::MergeModuleOutput>, std::string> module_namespaces(
    std::vector<std::expected<model::merge::MergeModuleOutput, std::string>> outputs) {
  std::vector<model::merge::MergeModuleOutput> collected;
  for (auto& output : outputs) {
    if (!output) return std::unexpected(std::move(output.error()));
    collected.push_back(std::move(*output));
  }
  std::ranges::stable_sort(collected, {}, [](const auto& output) { return output.output_path.as_str(); });
  const auto duplicates = std::ranges::unique(
      collected, [](const auto& a, const auto& b) { return a.output_path == b.output_path; });
  collected.erase(duplicates.begin(), duplicates.end());
  if (collected.empty()) return std::unexpected(std::string("a definition module unit has no namespace"));
  return collected;
}

std::string plan_generated_at() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? std::string("0") : fmt::format("{}", ms);
}

model::merge::MergePlanResult new_merge_plan(std::optional<std::string_view> read_error, bool include_game_base) {
  model::merge::MergePlanResult plan;
  plan.generated_at = plan_generated_at();
  plan.include_game_base = include_game_base;
  model::merge::push_plan_message(plan, read_error ? std::string(*read_error) : std::string("failed to parse Playset JSON"));
  return plan;
}

}  // namespace kelm::merge::plan

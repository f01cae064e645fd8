/*
 * Turns a plan entry into the id, kind, family and contributor list of a review unit, and writes
 * units and contributors as ordered JSON. An entry's target is a file or a definition module, and
 * both the id and the classification branch on which of the two it holds. The names given for
 * dispositions and kinds are the text the JSON writer puts in the document. Nothing is kept
 * between calls, so the functions need no order among themselves.
 */
#include "kelm/merge/review/review_unit.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>
#include <variant>

#include "kelm/game/eu4/content/families/registry.h"

namespace kelm::merge::review {

using model::merge::MergeFileTarget;
using model::merge::MergeModuleTarget;
using model::merge::MergePlanEntry;

std::string_view review_disposition_name(ReviewDisposition disposition) {
  switch (disposition) {
    case ReviewDisposition::Safe: return "safe";
    case ReviewDisposition::Copy: return "copy";
    case ReviewDisposition::NeedsUserChoice: return "needs_user_choice";
    case ReviewDisposition::UnsupportedInput: return "unsupported_input";
    case ReviewDisposition::EngineFailure: return "engine_failure";
    case ReviewDisposition::Deferred: return "deferred";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can warn
  // when a new disposition has no name here.
  return "safe";
}

std::string_view review_unit_kind_name(ReviewUnitKind kind) {
  return kind == ReviewUnitKind::File ? "file" : "definition_module";
}

std::expected<std::string, error::MergeError> review_unit_id(const MergePlanEntry& entry) {
  if (const auto* file = std::get_if<MergeFileTarget>(&entry.target.value)) {
    return fmt::format("file:{}", file->path.as_str());
  }
  const auto& module = std::get<MergeModuleTarget>(entry.target.value);
  // An empty part would let unlike modules share an id: two unnamed modules of one family would
  // both become "module:{family}/". The error names the output path, as there is no id to give.
  if (module.id.family_id.empty() || module.id.module_name.empty()) {
    return std::unexpected(error::MergeError::validation(
        error::MergeErrorSubject::game(std::string(entry.output_path().as_str())),
        "a module review id needs a family and a module name"));
  }
  return fmt::format("module:{}/{}", module.id.family_id, module.id.module_name);
}

ReviewClassification classify_review_entry(const MergePlanEntry& entry) {
  if (const auto* module = std::get_if<MergeModuleTarget>(&entry.target.value)) {
    return {ReviewUnitKind::DefinitionModule, module->id.family_id};
  }
  const auto& file = std::get<MergeFileTarget>(entry.target.value);
  const auto* family = game::eu4::content::families::eu4().family_for_path(file.path);
  return {ReviewUnitKind::File, family ? std::string(family->id.as_str()) : std::string("unclassified")};
}

std::vector<ReviewContributor> review_contributors(const MergePlanEntry& entry) {
  std::vector<ReviewContributor> out;
  for (const auto& contributor : entry.contributors) {
    // The flag is part of the key, so a base game entry and a mod with the same id text stay
    // apart.
    auto same = std::ranges::find_if(out, [&](const ReviewContributor& c) {
      return c.is_base_game == contributor.is_base_game && c.mod_id == contributor.mod_id;
    });
    if (same == out.end()) {
      out.push_back({contributor.mod_id, contributor.mod_id, {contributor.source_path}, contributor.precedence,
                     contributor.is_base_game});
      continue;
    }
    // A mod seen with precedence 2 for one path and 5 for another ends as one contributor with
    // precedence 5 and both paths, in the order first seen. Since the value can still rise here,
    // the sort has to wait until the loop is done.
    same->precedence = std::max(same->precedence, contributor.precedence);
    if (std::ranges::find(same->source_paths, contributor.source_path) == same->source_paths.end()) {
      same->source_paths.push_back(contributor.source_path);
    }
  }
  // False sorts before true, hence the negated flag to put the base game first.
  std::ranges::stable_sort(out, [](const ReviewContributor& a, const ReviewContributor& b) {
    return std::tuple(a.precedence, !a.is_base_game, std::string_view(a.mod_id)) <
           std::tuple(b.precedence, !b.is_base_game, std::string_view(b.mod_id));
  });
  return out;
}

void to_json(nlohmann::ordered_json& out, const ReviewContributor& contributor) {
  out = nlohmann::ordered_json::object();
  out["mod_id"] = contributor.mod_id;
  out["name"] = contributor.name;
  out["source_paths"] = contributor.source_paths;
  out["precedence"] = contributor.precedence;
  out["is_base_game"] = contributor.is_base_game;
}

void to_json(nlohmann::ordered_json& out, const ReviewUnit& unit) {
  using Json = nlohmann::ordered_json;
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // members in the document.
  out = Json::object();
  out["id"] = unit.id;
  out["path"] = unit.path;
  out["family"] = unit.family;
  out["kind"] = review_unit_kind_name(unit.kind);
  out["disposition"] = review_disposition_name(unit.disposition);
  out["strategy"] = unit.strategy;
  out["summary"] = unit.summary;
  out["output_path"] = unit.output_path ? Json(*unit.output_path) : Json(nullptr);
  out["output_paths"] = unit.output_paths;
  auto contributors = Json::array();
  for (const auto& c : unit.contributors) contributors.push_back(c);
  out["contributors"] = std::move(contributors);
  out["notes"] = unit.notes;
  out["conflict_ids"] = unit.conflict_ids;
  auto resolutions = Json::array();
  for (const auto& r : unit.handler_resolutions) resolutions.push_back(r);
  out["handler_resolutions"] = std::move(resolutions);
}

}  // namespace kelm::merge::review

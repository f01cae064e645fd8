/*
 * Turns a build profile into indented JSON text. Small helpers convert the nested records, and
 * build_profile_json joins their results under one root object. The ordered JSON type keeps
 * insertion order, so the order of the assignments is the order of the keys in the output.
 */
#include "kelm/game/eu4/base/snapshot/build_profile_json.h"

#include <nlohmann/json.hpp>

namespace kelm::game::eu4::base::snapshot {

namespace {

using Json = nlohmann::ordered_json;

// Starting from an explicit object makes an empty map come out as {} and not as null.
Json counts_json(const StageCounts& counts) {
  Json out = Json::object();
  for (const auto& [key, value] : counts) out[key] = value;
  return out;
}

Json family_json(const script::documents::FamilyParseStats& stats) {
  Json out = Json::object();
  out["documents"] = stats.documents;
  out["parse_failed_documents"] = stats.parse_failed_documents;
  out["parse_issue_count"] = stats.issues;
  return out;
}

Json stage_json(const BaseBuildStage& stage) {
  Json out = Json::object();
  out["name"] = stage.name;
  out["started_at"] = stage.started_at;
  out["finished_at"] = stage.finished_at;
  out["elapsed_ms"] = stage.elapsed_ms;
  if (!stage.counts.empty()) out["counts"] = counts_json(stage.counts);
  return out;
}

Json section_json(const EncodedSectionStats& section) {
  Json out = Json::object();
  out["name"] = section.name;
  out["elapsed_ms"] = section.elapsed_ms;
  out["uncompressed_bytes"] = section.uncompressed_bytes;
  out["compressed_bytes"] = section.compressed_bytes;
  out["sha256"] = section.sha256;
  return out;
}

}  // namespace

std::string build_profile_json(const BaseBuildProfile& profile) {
  Json out = Json::object();
  out["game"] = profile.game;
  out["game_version"] = profile.game_version;
  out["started_at"] = profile.started_at;
  out["finished_at"] = profile.finished_at;
  out["total_elapsed_ms"] = profile.total_elapsed_ms;
  // Created as an array up front, so a profile without stages still yields [] and not null.
  Json stages = Json::array();
  for (const auto& stage : profile.stages) stages.push_back(stage_json(stage));
  out["stages"] = std::move(stages);
  // Unlike a stage's counts, the build-wide ones are written even when empty.
  out["counts"] = counts_json(profile.counts);
  out["encoded_size_bytes"] = profile.encoded_size_bytes;
  out["inventory_file_count"] = profile.inventory_file_count;
  out["document_count"] = profile.document_count;
  Json parse_stats = Json::object();
  // This key differs from the field it is read from, so renaming the field must not change the key
  // that readers of the file look up.
  parse_stats["clausewitz_mainline"] = family_json(profile.parse_stats.clausewitz);
  parse_stats["localisation"] = family_json(profile.parse_stats.localisation);
  parse_stats["csv"] = family_json(profile.parse_stats.csv);
  parse_stats["json"] = family_json(profile.parse_stats.json);
  out["parse_stats"] = std::move(parse_stats);
  if (!profile.encoded_sections.empty()) {
    Json sections = Json::array();
    for (const auto& section : profile.encoded_sections) sections.push_back(section_json(section));
    out["encoded_sections"] = std::move(sections);
  }
  // dump throws when a string is not valid UTF-8, so the names and versions in the profile have to
  // be UTF-8.
  return out.dump(2);
}

}  // namespace kelm::game::eu4::base::snapshot

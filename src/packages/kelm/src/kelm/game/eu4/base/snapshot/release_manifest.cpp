/*
 * Converts a release manifest to JSON text and back. Writing fills an ordered object, so the order
 * of the assignments is the order of the keys in the file. Reading parses the text to a tree with
 * positions, opens each object as a record, requires its keys and only then takes the values.
 */
#include "kelm/game/eu4/base/snapshot/release_manifest.h"

#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/snapshot/json_reader.h"
#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/util/expected.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

std::expected<ReleaseDataAsset, std::string> read_asset(const JsonNode& node) {
  auto reader = KELM_TRY(JsonRecordReader::open(
      node, {"game", "game_version", "analysis_rules_version", "asset_name", "sha256"}, "struct ReleaseDataAsset"));
  // All five keys are required before the first `find`, which gives null for an absent key; the
  // dereferences below rest on this.
  KELM_TRY_VOID(reader.require({"game", "game_version", "analysis_rules_version", "asset_name", "sha256"}));
  ReleaseDataAsset asset;
  asset.game = KELM_TRY(json_string(*reader.find("game")));
  asset.game_version = KELM_TRY(json_string(*reader.find("game_version")));
  asset.analysis_rules_version = KELM_TRY(json_string(*reader.find("analysis_rules_version")));
  asset.asset_name = KELM_TRY(json_string(*reader.find("asset_name")));
  asset.sha256 = KELM_TRY(json_string(*reader.find("sha256")));
  return asset;
}

}  // namespace

// Only text that is not valid UTF-8 makes this fail, and the error comes from `pretty_json_text`.
std::expected<std::string, std::string> serialize_release_manifest(const ReleaseDataManifest& manifest) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["snapshot_format_version"] = manifest.snapshot_format_version;
  object["cli_tag"] = manifest.cli_tag;
  nlohmann::ordered_json assets = nlohmann::ordered_json::array();
  for (const ReleaseDataAsset& a : manifest.assets) {
    nlohmann::ordered_json asset = nlohmann::ordered_json::object();
    asset["game"] = a.game;
    asset["game_version"] = a.game_version;
    asset["analysis_rules_version"] = a.analysis_rules_version;
    asset["asset_name"] = a.asset_name;
    asset["sha256"] = a.sha256;
    assets.push_back(std::move(asset));
  }
  object["assets"] = std::move(assets);
  return pretty_json_text(object);
}

std::expected<ReleaseDataManifest, std::string> parse_release_manifest(std::string_view text) {
  const JsonNode document = KELM_TRY(parse_json_document(text));
  auto reader = KELM_TRY(
      JsonRecordReader::open(document, {"snapshot_format_version", "cli_tag", "assets"}, "struct ReleaseDataManifest"));
  // `snapshot_format_version` is left out of the required keys: a manifest without it is still
  // read, and the field becomes an empty string.
  KELM_TRY_VOID(reader.require({"cli_tag", "assets"}));
  ReleaseDataManifest manifest;
  manifest.snapshot_format_version = KELM_TRY(reader.string_or("snapshot_format_version", ""));
  manifest.cli_tag = KELM_TRY(json_string(*reader.find("cli_tag")));
  // Refers into `document`, which outlives the loop below.
  const JsonNode& assets = *reader.find("assets");
  // The kind is tested by hand because the record reader only has helpers for strings. An empty
  // array passes and gives a manifest with no assets.
  if (assets.kind != JsonNode::Kind::Array)
    return std::unexpected(json_error_at("invalid type: expected a sequence", assets.position));
  // One bad asset refuses the whole manifest; no partial list is returned.
  for (const JsonNode& element : assets.elements) manifest.assets.push_back(KELM_TRY(read_asset(element)));
  return manifest;
}

}  // namespace kelm::game::eu4::base::snapshot

#pragma once
// Writing and reading the provenance sidecar of a merged mod. Two shapes are accepted: the full provenance
// record, or (from older writers) a bare object from file path to its definitions.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "kelm/model/merge/provenance.h"

namespace kelm::merge::output {

using BareSources = std::map<model::game_path::GamePathBuf, model::merge::DefinitionSources, std::less<>>;

struct SourcesArtifact {
  std::variant<model::merge::MergeProvenanceArtifact, BareSources> value;

  // The definitions of each file, whichever shape was read.
  std::map<model::game_path::GamePathBuf, model::merge::DefinitionSources, std::less<>> definitions() const;
};

struct SidecarReadError {
  std::string message;
  const std::string& display() const { return message; }
};

// The whole text must be one JSON value followed only by JSON white space. Members come in any
// order, unknown members are ignored, duplicate keys are refused; a record may also be written
// as an array of its members in order. Invalid JSON fails with the JSON reader's message; JSON of
// neither shape with "data did not match any variant of untagged enum SourcesArtifact".
std::expected<SourcesArtifact, SidecarReadError> read_sources_artifact(std::string_view text);

// The provenance record pretty-printed, maps in bytewise key order, so equal records give equal
// bytes; the JSON writer's error on text that is not valid UTF-8.
std::expected<std::string, std::string> provenance_sidecar_text(const model::merge::MergeProvenanceArtifact& artifact);

// The full provenance record alone.
std::expected<model::merge::MergeProvenanceArtifact, SidecarReadError> read_merge_provenance_artifact(
    std::string_view text);

}  // namespace kelm::merge::output

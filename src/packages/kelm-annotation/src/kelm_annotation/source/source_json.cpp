/*
 * Writes paths, positions and spans as JSON through the to_json overloads that nlohmann::json
 * finds by argument-dependent lookup; a span's members are converted by the overloads for paths
 * and positions.
 */
#include "kelm_annotation/source/source_json.h"

#include <nlohmann/json.hpp>

namespace kelm_annotation::source {

void to_json(nlohmann::ordered_json& out, const RelPath& path) { out = path.str(); }

void to_json(nlohmann::ordered_json& out, const SourcePosition& position) {
  out = nlohmann::ordered_json::object();
  out["offset"] = position.offset;
  out["line"] = position.line;
  out["column"] = position.column;
}

void to_json(nlohmann::ordered_json& out, const SourceSpan& span) {
  out = nlohmann::ordered_json::object();
  out["path"] = span.path;
  out["start"] = span.start;
  out["end"] = span.end;
}

}  // namespace kelm_annotation::source

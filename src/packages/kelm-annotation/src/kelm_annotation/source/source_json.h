#pragma once
// JSON forms of paths and spans, as test results and listings write them (objects keep the key
// order shown).

#include <nlohmann/json_fwd.hpp>

#include "kelm_annotation/source/source_span.h"

namespace kelm_annotation::source {

// The path text.
void to_json(nlohmann::ordered_json& out, const RelPath& path);
// {"offset", "line", "column"}.
void to_json(nlohmann::ordered_json& out, const SourcePosition& position);
// {"path", "start", "end"}.
void to_json(nlohmann::ordered_json& out, const SourceSpan& span);

}  // namespace kelm_annotation::source

#pragma once
// JSON forms of the catalogue records, under their field names in declaration order, for the
// listing of the annotation language.

#include <nlohmann/json_fwd.hpp>

#include "kelm_annotation/catalogue/catalogue.h"

namespace kelm_annotation::catalogue {

// {"kind": "primary"} or {"kind": "modifier", "of": name}.
void to_json(nlohmann::ordered_json& out, const AnnotationKind& kind);
// {"name", "value_type", "required", "description", "example"}.
void to_json(nlohmann::ordered_json& out, const AnnotationParameter& param);
// {"description", "example"}.
void to_json(nlohmann::ordered_json& out, const PositionalArgument& positional);
// {"key", "required_yes"}.
void to_json(nlohmann::ordered_json& out, const AnnotationTarget& target);
// {"name", "kind", "description", "params", "positional", "target"}; absent parts are null.
void to_json(nlohmann::ordered_json& out, const AnnotationSpec& spec);

}  // namespace kelm_annotation::catalogue

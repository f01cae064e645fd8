/*
 * Writes each catalogue record as an ordered JSON object, whose members keep the order in which
 * they are assigned. The overload for a whole annotation assigns, pushes and constructs from its
 * parts, and nlohmann picks the overloads for those parts by argument type, so changing one
 * changes the nested output too.
 */
#include "kelm_annotation/catalogue/catalogue_json.h"

#include <nlohmann/json.hpp>

#include "kelm_annotation/value/value_json.h"

namespace kelm_annotation::catalogue {

void to_json(nlohmann::ordered_json& out, const AnnotationKind& kind) {
  out = nlohmann::ordered_json::object();
  out["kind"] = kind.is_primary() ? "primary" : "modifier";
  // Written for modifiers alone, since a primary's name here is empty and would otherwise read as
  // a real one.
  if (!kind.is_primary()) out["of"] = kind.of;
}

void to_json(nlohmann::ordered_json& out, const AnnotationParameter& param) {
  out = nlohmann::ordered_json::object();
  out["name"] = param.name;
  out["value_type"] = param.value_type;
  out["required"] = param.required;
  out["description"] = param.description;
  out["example"] = param.example;
}

void to_json(nlohmann::ordered_json& out, const PositionalArgument& positional) {
  out = nlohmann::ordered_json::object();
  out["description"] = positional.description;
  out["example"] = positional.example;
}

void to_json(nlohmann::ordered_json& out, const AnnotationTarget& target) {
  out = nlohmann::ordered_json::object();
  out["key"] = target.key;
  // An explicit array keeps a target without keys as [], where a default-made JSON value would
  // print null.
  auto keys = nlohmann::ordered_json::array();
  for (const std::string_view key : target.required_yes) keys.push_back(key);
  out["required_yes"] = std::move(keys);
}

void to_json(nlohmann::ordered_json& out, const AnnotationSpec& spec) {
  out = nlohmann::ordered_json::object();
  out["name"] = spec.name;
  out["kind"] = spec.kind;
  out["description"] = spec.description;
  auto params = nlohmann::ordered_json::array();
  for (const AnnotationParameter& param : spec.params) params.push_back(param);
  out["params"] = std::move(params);
  // The default-made JSON value is null, so the member stays in the object even when the
  // annotation has none.
  out["positional"] = spec.positional ? nlohmann::ordered_json(*spec.positional) : nlohmann::ordered_json();
  out["target"] = spec.target ? nlohmann::ordered_json(*spec.target) : nlohmann::ordered_json();
}

}  // namespace kelm_annotation::catalogue

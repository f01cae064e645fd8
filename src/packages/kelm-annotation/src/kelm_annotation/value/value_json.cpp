/*
 * Writes value types and dates as JSON through to_json overloads, which nlohmann::json finds by
 * argument-dependent lookup. Keys keep the order they are set in, so "type" comes first.
 */
#include "kelm_annotation/value/value_json.h"

#include <nlohmann/json.hpp>

namespace kelm_annotation::value {

void to_json(nlohmann::ordered_json& out, const ValueType& type) {
  out = nlohmann::ordered_json::object();
  out["type"] = value_type_tag(type.kind);
  switch (type.kind) {
    case ValueType::Kind::Integer:
      out["min"] = type.min;
      out["max"] = type.max;
      break;
    case ValueType::Kind::Choice: {
      auto options = nlohmann::ordered_json::array();
      for (const std::string_view option : type.options) options.push_back(option);
      out["options"] = std::move(options);
      break;
    }
    // The assignment calls this function again for the element, which must not be null.
    case ValueType::Kind::List: out["element"] = *type.element; break;
    default: break;
  }
}

void to_json(nlohmann::ordered_json& out, const GameDate& date) { out = date.display(); }

}  // namespace kelm_annotation::value

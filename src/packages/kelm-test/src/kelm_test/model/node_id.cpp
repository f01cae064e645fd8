/*
 * Renders a case's identity as text: CaseName supplies the last component, local() joins it to
 * path, target and parameters, and display() puts the mod name in front.
 */
#include "kelm_test/model/node_id.h"

#include <fmt/format.h>

namespace kelm_test::model {

std::string CaseName::text() const {
  // get_if gives null for a named case, so the std::get below then holds a string.
  if (const auto* number = std::get_if<std::uint32_t>(&value_)) return fmt::format("#{}", *number);
  return std::get<std::string>(value_);
}

std::string NodeId::local() const {
  std::string out = path.str();
  if (target) {
    out += "::";
    out += *target;
  }
  out += "::";
  out += name.text();
  if (params.empty()) return out;
  out += '[';
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ',';
    out += params[i].first;
    out += '=';
    out += params[i].second;
  }
  out += ']';
  return out;
}

std::string NodeId::display() const { return mod_name + "::" + local(); }

}  // namespace kelm_test::model

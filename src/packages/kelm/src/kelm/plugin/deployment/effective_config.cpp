/*
 * Merges a selection's configuration over a manifest's defaults and checks the merged result.
 * Unknown names are refused while merging and values are checked afterwards, so an unknown field
 * is reported before an invalid value. The check covers the defaults as well as the overrides.
 */
#include "kelm/plugin/deployment/effective_config.h"

#include <cstdint>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kelm::plugin::deployment {
namespace {

// Whether `value` fits `field`. A range whose minimum exceeds its maximum admits nothing.
bool fits(const manifest::ConfigField& field, const nlohmann::ordered_json& value) {
  return std::visit(
      [&](const auto& f) {
        using Field = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<Field, manifest::BoolField>) {
          return value.is_boolean();
        } else if constexpr (std::is_same_v<Field, manifest::StringField>) {
          return value.is_string();
        } else {
          // Unsigned only when past the signed range: such a value does not fit.
          if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
            return false;
          }
          // Without this test a default outside an impossible range would need both comparisons
          // below to refuse it.
          if (f.min && f.max && *f.min > *f.max) return false;
          // The conversion is exact because 9223372036854775808 and above were refused before it.
          // A floating-point 1.0 was refused too, as it is not stored as an integer.
          const std::int64_t n = value.get<std::int64_t>();
          return (!f.min || n >= *f.min) && (!f.max || n <= *f.max);
        }
      },
      field);
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> effective_config(const manifest::Manifest& manifest,
                                                                    const nlohmann::json& config) {
  const std::string& id = manifest.plugin.id;
  if (!config.is_object()) return std::unexpected(fmt::format("{}: configuration must be a JSON object", id));
  nlohmann::ordered_json result = manifest.default_config();
  // nlohmann::json keeps object members in name order.
  for (const auto& [name, value] : config.items()) {
    if (!manifest.config.contains(name)) return std::unexpected(fmt::format("{}: unknown configuration field {}", id, name));
    // An explicit null replaces the default and does not restore it; no field type accepts null,
    // so the check below refuses it.
    result[name] = value;
  }
  for (const auto& [name, field] : manifest.config) {
    if (!fits(field, result[name])) return std::unexpected(fmt::format("{}: invalid configuration field {}", id, name));
  }
  return result;
}

}  // namespace kelm::plugin::deployment

/*
 * Filters annotation specs by name and presents them as JSON or as text. The text printer takes
 * the name again to choose parameters, so it should get the one the specs were selected with.
 */
#include "cli/handler/testing/annotation_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "catalogue/catalogue_json.h"

namespace kelm_cli::cli::handler::testing {

std::vector<AnnotationSpec> select_annotation_specs(std::span<const AnnotationSpec> specs, std::string_view name) {
  std::vector<AnnotationSpec> kept;
  for (const AnnotationSpec& spec : specs) {
    // An empty name keeps every spec; otherwise the name may be the annotation's own or that of
    // one of its parameters.
    if (name.empty() || spec.name == name || spec.param(name) != nullptr) kept.push_back(spec);
  }
  return kept;
}

nlohmann::json annotation_document(std::span<const AnnotationSpec> specs) {
  auto annotations = nlohmann::ordered_json::array();
  for (const AnnotationSpec& spec : specs) annotations.push_back(spec);
  // Converting to plain json sorts the object keys, so the order in which a spec writes its fields
  // is not kept.
  return nlohmann::json{{"annotations", nlohmann::json(annotations)}};
}

void print_api_text(std::span<const AnnotationSpec> specs, std::string_view name, std::ostream& out) {
  for (const AnnotationSpec& spec : specs) {
    out << fmt::format("#{}(...)\n  {}\n\n", spec.name, spec.description);
    // A name other than the spec's own is taken for a parameter's, and only that parameter prints.
    // If a spec and its parameter share the name, all parameters print.
    const bool one_param = !name.empty() && spec.name != name;
    for (const auto& param : spec.params) {
      if (one_param && param.name != name) continue;
      out << fmt::format("  {} ({}){}: {}\n    {} = {}\n", param.name, param.value_type.describe(),
                         param.required ? " required" : "", param.description, param.name, param.example);
    }
    if (spec.positional)
      out << fmt::format("  {}: #{}({})\n", spec.positional->description, spec.name, spec.positional->example);
    out << '\n';
  }
  out.flush();
}

}  // namespace kelm_cli::cli::handler::testing

/*
 * Narrows the annotation catalogue to a name and renders what is left as JSON or text. The
 * selected specs keep all their parameters, even when the name matched only one of them. The text
 * form therefore takes the name a second time to decide which parameters to print, while the JSON
 * form shows each selected spec whole.
 */
#include "kelm_cli/cli/handler/testing/annotation_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "kelm_annotation/catalogue/catalogue_json.h"

namespace kelm_cli::cli::handler::testing {

std::vector<AnnotationSpec> select_annotation_specs(std::span<const AnnotationSpec> specs, std::string_view name) {
  std::vector<AnnotationSpec> kept;
  for (const AnnotationSpec& spec : specs) {
    // A name that is both an annotation and a parameter of others keeps all of them.
    if (name.empty() || spec.name == name || spec.param(name) != nullptr) kept.push_back(spec);
  }
  return kept;
}

nlohmann::json annotation_document(std::span<const AnnotationSpec> specs) {
  // Built as ordered JSON first; the conversion to plain JSON below then stores the members of
  // every nested object in a sorted map.
  auto annotations = nlohmann::ordered_json::array();
  for (const AnnotationSpec& spec : specs) annotations.push_back(spec);
  return nlohmann::json{{"annotations", nlohmann::json(annotations)}};
}

namespace {

// Tests written as blocks in files below tests/ rather than as annotations.
constexpr std::string_view kTestsDirectoryText =
    "tests/ blocks\n"
    "  Files below tests/ hold test and fixture blocks; events the tests need go below tests/events/.\n"
    "\n"
    "  fixture = { name = NAME effect = { EFFECTS } check = { CONDITIONS } use = { FIXTURES } }\n"
    "    Setup that tests list under use: its own fixtures first, then effect runs in the case's country and\n"
    "    check must hold. A fixture needs name, and effect or check.\n"
    "\n"
    "  test = { name = \"NAME\" tag = TAG time = DATE use = { FIXTURES } fire = EVENT_ID advance_days = N\n"
    "           effect = { EFFECTS } expect = { CONDITIONS } }\n"
    "    A case: the settings of #test (name, tag, time, use, ai, session, player), then its steps in the\n"
    "    order written: fire calls an event, effect runs effects, advance_days lets game days pass, expect\n"
    "    checks conditions. mark, skip, ignore, xfail and parametrize act as their annotations do. A test\n"
    "    needs name and at least one step.\n"
    "\n";

}  // namespace

void print_api_text(std::span<const AnnotationSpec> specs, std::string_view name, std::ostream& out) {
  for (const AnnotationSpec& spec : specs) {
    out << fmt::format("#{}(...)\n  {}\n\n", spec.name, spec.description);
    // For the name "time", a spec called "test" prints only its time parameter; for the name
    // "test" it prints them all. When the annotation and one of its parameters share the name, the
    // annotation wins.
    const bool one_param = !name.empty() && spec.name != name;
    for (const auto& param : spec.params) {
      if (one_param && param.name != name) continue;
      out << fmt::format("  {} ({}){}: {}\n    {} = {}\n", param.name, param.value_type.describe(),
                         param.required ? " required" : "", param.description, param.name, param.example);
    }
    // Printed even when a single parameter was asked for.
    if (spec.positional)
      out << fmt::format("  {}: #{}({})\n", spec.positional->description, spec.name, spec.positional->example);
    out << '\n';
  }
  // Belongs to no annotation, so it appears only in the full description and not for a given name.
  if (name.empty()) out << kTestsDirectoryText;
  out.flush();
}

}  // namespace kelm_cli::cli::handler::testing

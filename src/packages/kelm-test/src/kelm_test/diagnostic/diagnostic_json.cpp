/*
 * Fills an ordered JSON object from one diagnostic; the order of the assignments is the order of
 * the members in the output.
 */
#include "kelm_test/diagnostic/diagnostic_json.h"

#include <nlohmann/json.hpp>

#include "kelm_annotation/source/source_json.h"

namespace kelm_test::diagnostic {

void to_json(nlohmann::ordered_json& out, const Diagnostic& diagnostic) {
  out = nlohmann::ordered_json::object();
  out["code"] = code_name(diagnostic.code);
  out["severity"] = severity_name(diagnostic.severity);
  // A default-constructed value is null, which keeps the key present.
  out["span"] = diagnostic.span ? nlohmann::ordered_json(*diagnostic.span) : nlohmann::ordered_json();
  out["message"] = diagnostic.message;
  out["bypassable"] = diagnostic.bypassable;
}

}  // namespace kelm_test::diagnostic

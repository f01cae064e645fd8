/*
 * Turns a compiled session into the JSON text of bundle.json. The small helpers and bundle_json
 * build ordered values from the records, and the last step of bundle_json converts the whole tree
 * to the key-sorted type. bundle_file_text then adds the source root to that sorted value and
 * prints it, so the insertion order used while building has no effect on the text.
 */
#include "kelm_test/compile/bundle_json.h"

#include <nlohmann/json.hpp>

#include "kelm_test/model/json_text.h"
#include "kelm_test/model/model_json.h"
#include "kelm_annotation/source/source_json.h"
#include "kelm_annotation/value/value_json.h"

namespace kelm_test::compile {
namespace {

// The "kind" entry is converted by the to_json overload for CheckKind further down, which the
// library finds by argument-dependent lookup in this namespace. Renaming or moving that overload
// breaks this line.
nlohmann::ordered_json marker_json(const BundleMarker& marker) {
  return {{"case", marker.case_}, {"kind", marker.kind}, {"date", marker.date}, {"span", marker.span}};
}

nlohmann::ordered_json window_json(const CaseWindow& window) {
  return {{"case", window.case_}, {"begin", window.begin}, {"end", window.end}};
}

nlohmann::ordered_json launch_json(const LaunchSpec& launch) {
  return {{"args", launch.args},
          {"ai", model::ai_name(launch.ai)},
          {"player", launch.player.display()},
          {"start_date", launch.start_date},
          {"end_date", launch.end_date}};
}

nlohmann::ordered_json requirements_json(const SessionRequirements& requires_) {
  return {{"start_date", requires_.start_date},
          {"ai_off", requires_.ai_off},
          {"shared_session", requires_.shared_session}};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const CheckKind& kind) {
  out = nlohmann::ordered_json::object();
  std::visit(
      [&out](const auto& variant) {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, CheckKind::Scope>) {
          out["check"] = "scope";
        } else if constexpr (std::is_same_v<T, CheckKind::Fixture>) {
          out["check"] = "fixture";
          out["fixture"] = variant.fixture.display();
          out["clause"] = variant.clause;
        } else if constexpr (std::is_same_v<T, CheckKind::Invoked>) {
          out["check"] = "invoked";
          out["step"] = variant.step;
        } else {
          // The last branch takes whatever is left, which today is Expect alone. A new alternative
          // needs its own branch above, or it would be written as an "expect" when it also has a
          // step and a clause.
          out["check"] = "expect";
          out["step"] = variant.step;
          out["clause"] = variant.clause;
        }
      },
      kind.value);
}

nlohmann::json bundle_json(const Bundle& bundle) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["protocol"] = bundle.protocol;
  out["run_id"] = bundle.run_id;
  out["mod_name"] = bundle.mod_name;
  out["session"] = bundle.session;
  out["cases"] = bundle.cases;
  out["marker_prefix"] = bundle.marker_prefix;
  out["namespace"] = bundle.namespace_;
  out["test_mod_name"] = bundle.test_mod_name;
  // A map with string keys becomes an object, with each relative path as a key and the file's text
  // as its value.
  out["files"] = bundle.files;
  out["launch"] = launch_json(bundle.launch);
  auto checks = nlohmann::ordered_json::array();
  for (const BundleMarker& marker : bundle.checks) checks.push_back(marker_json(marker));
  out["checks"] = std::move(checks);
  auto windows = nlohmann::ordered_json::array();
  for (const CaseWindow& window : bundle.windows) windows.push_back(window_json(window));
  out["windows"] = std::move(windows);
  out["requires"] = requirements_json(bundle.requires_);
  // Converting sorts every object by key, at every level.
  return nlohmann::json(out);
}

std::string bundle_file_text(const Bundle& bundle, std::string_view source_root) {
  nlohmann::json value = bundle_json(bundle);
  // The value is already sorted here, so the new key lands in its place, between "session" and
  // "test_mod_name".
  value["source_root"] = source_root;
  return model::pretty_json(value);
}

}  // namespace kelm_test::compile

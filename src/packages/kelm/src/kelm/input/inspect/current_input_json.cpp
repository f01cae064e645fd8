// The JSON form of an inspection: camelCase keys in a fixed order, null for absent values,
// an issue's `action` left out when it has none.

#include <nlohmann/json.hpp>

#include "kelm/input/inspect/current_input.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::input::inspect {
namespace {

using nlohmann::ordered_json;

// Absent values become an explicit null, so their keys remain in the output.
template <typename T>
ordered_json or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Being no template, this overload is preferred for optional paths, and it writes the native text
// unchanged.
ordered_json or_null(const std::optional<std::filesystem::path>& value) {
  return value ? ordered_json(value->native()) : ordered_json(nullptr);
}

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// An absent path passes, since it is written as null.
bool is_utf8(const std::optional<std::filesystem::path>& path) {
  return !path || util::is_valid_utf8(path->native());
}

// Covers the paths that become JSON values of their own. Paths quoted inside messages are not
// looked at here and surface only when the document is dumped.
bool paths_are_utf8(const CurrentEu4Input& input) {
  if (!is_utf8(input.game.install_path)) return false;
  if (!input.playset) return true;
  if (!util::is_valid_utf8(input.playset->source_path.native())) return false;
  for (const auto& mod : input.playset->mods)
    if (!is_utf8(mod.descriptor_path)) return false;
  return true;
}

ordered_json mod_json(const DetectedPlaysetMod& mod) {
  return ordered_json{{"id", mod.id},
                      {"name", mod.name},
                      {"position", mod.position},
                      {"enabled", mod.enabled},
                      {"workshopId", or_null(mod.workshop_id)},
                      {"workshopManifestId", or_null(mod.workshop_manifest_id)},
                      {"version", or_null(mod.version)},
                      {"declaredDependencies", mod.declared_dependencies},
                      {"descriptorPath", or_null(mod.descriptor_path)},
                      {"sourceError", or_null(mod.source_error)}};
}

// Null means that no playset was detected. A detected playset without mods gives an empty array
// instead, which is why `mods` starts as an explicit array: a default JSON value would print as
// null.
ordered_json playset_json(const std::optional<DetectedPlayset>& playset) {
  if (!playset) return nullptr;
  auto mods = ordered_json::array();
  for (const auto& mod : playset->mods) mods.push_back(mod_json(mod));
  return ordered_json{{"name", playset->name}, {"sourcePath", playset->source_path.native()}, {"mods", mods}};
}

// Null when nothing had to be left out. Otherwise the two counts and the list agree: 5 source mods
// with 2 omitted list two entries and 3 included.
ordered_json recovery_json(const std::optional<AvailableInputRecovery>& recovery) {
  if (!recovery) return nullptr;
  auto omitted = ordered_json::array();
  for (const auto& mod : recovery->omitted_mods)
    omitted.push_back(
        ordered_json{{"id", mod.id}, {"name", mod.name}, {"position", mod.position}, {"reason", mod.reason}});
  return ordered_json{{"sourceModCount", recovery->source_mod_count},
                      {"omittedMods", omitted},
                      {"includedModCount", recovery->included_mod_count}};
}

}  // namespace

std::string_view readiness_name(InputReadiness readiness) {
  switch (readiness) {
    case InputReadiness::Ready: return "ready";
    case InputReadiness::ReadyWithOmissions: return "ready_with_omissions";
    case InputReadiness::Blocked: return "blocked";
  }
  // Reached only by a value outside the enumeration, which is reported as not ready. Leaving
  // `default` out of the switch lets compilers warn when a new enumerator has no name.
  return "blocked";
}

std::string_view base_data_state_name(BaseDataState state) {
  switch (state) {
    case BaseDataState::Ready: return "ready";
    case BaseDataState::Missing: return "missing";
    case BaseDataState::Stale: return "stale";
  }
  // As above, a value outside the enumeration gets the name of a state that is not ready.
  return "missing";
}

std::expected<std::string, std::string> current_input_json(const CurrentEu4Input& input) {
  if (!paths_are_utf8(input)) return std::unexpected(std::string(kInvalidPath));
  // An explicit array, so an inspection without issues prints [] and not null.
  auto issues = ordered_json::array();
  for (const auto& issue : input.issues) {
    ordered_json entry{{"id", issue.id}, {"title", issue.title}, {"detail", issue.detail}};
    // Added after the fixed keys, so it comes last in the issue's object.
    if (issue.action) entry["action"] = *issue.action;
    issues.push_back(std::move(entry));
  }
  // The library reads a braced list as an object when each element is a pair starting with a
  // string; this is how the nested `game` and `baseData` lists become objects. The ordered type
  // keeps the keys as written here.
  ordered_json json{
      {"readiness", readiness_name(input.readiness)},
      {"game",
       {{"name", input.game.name},
        {"version", or_null(input.game.version)},
        {"installPath", or_null(input.game.install_path)}}},
      {"baseData",
       {{"state", base_data_state_name(input.base_data.state)},
        {"version", or_null(input.base_data.version)},
        {"detail", input.base_data.detail}}},
      {"playset", playset_json(input.playset)},
      {"issues", issues},
      {"recovery", recovery_json(input.recovery)},
  };
  // With its default error handler `dump` throws this type on a string that is not UTF-8. Catching
  // it gives callers the same error text as the check at the top, wherever the bad bytes were.
  try {
    return json.dump(2);
  } catch (const nlohmann::json::type_error&) {
    // The texts are UTF-8 but for the paths that source errors and details quote.
    return std::unexpected(std::string(kInvalidPath));
  }
}

}  // namespace kelm::input::inspect

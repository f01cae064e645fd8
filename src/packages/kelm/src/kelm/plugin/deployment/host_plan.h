#pragma once
// The host plan of a prepared runtime, "plan.json": the load plan the plug-in host library
// reads inside the game, and the checks that make it acceptable. Its texts name places on the
// game's Windows machine.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/plugin/manifest/manifest.h"

namespace kelm::plugin::deployment {

// A status rule and its values have the manifest's shape.
using manifest::StatusRule;
using manifest::StatusValue;

struct HostPlugin {
  std::string id;
  std::string version;
  manifest::Kind kind = manifest::Kind::Native;
  manifest::Phase phase = manifest::Phase::Entry;
  std::string path;  // absolute Windows path of the DLL
  std::string sha256;
  std::string config_json;  // the effective configuration as JSON text
  std::map<std::string, std::string> dirs;  // role ("log", "data", "cache", "plugin") to directory
  std::optional<StatusRule> status;         // legacy plug-ins only
  std::optional<std::uint32_t> abi_major;   // native plug-ins: 1

  // The path with "/" as "\", lower-cased in full Unicode, after its last "\".
  std::string dll_name() const;
};

struct HostPlan {
  std::uint32_t format = 0;
  std::string run_id;
  std::string game_version;
  std::string events;  // absolute Windows path of the events file
  std::vector<HostPlugin> plugins;  // in load order

  // One JSON value (object or array form) and nothing else; unknown, missing and repeated keys
  // are refused. The error is the reader's text.
  static std::expected<HostPlan, std::string> from_json(std::string_view text);

  // The first failure among "invalid host plan format, run identity or events path",
  // "{id}: invalid host plan entry", "{id}: invalid host status rule" and "{id}: invalid host
  // status mapping".
  std::expected<void, std::string> validate() const;
};

// Not empty, no NUL; with "/" as "\" a drive path ("C:\...") or a UNC path (\\server\share...);
// no piece between "\" is "..", "." or "?".
bool is_safe_windows_path(std::string_view text);

}  // namespace kelm::plugin::deployment

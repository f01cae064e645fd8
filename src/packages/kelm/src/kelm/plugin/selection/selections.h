#pragma once
// The plug-in selections file `plugins/selections.toml`: per playset, which plug-ins are
// chosen, in which version, whether enabled, and with which configuration values.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelm/platform/dirs/dirs.h"
#include "kelm/platform/fs/io_error.h"
#include "kelm/platform/semver/semver.h"
#include "kelm/platform/toml/toml_error.h"
#include "kelm/platform/toml/value.h"

namespace kelm::plugin::selection {

struct Choice {
  platform::semver::Version version;
  bool enabled = true;
  // Any TOML values, dates and nested tables included, kept as written.
  std::map<std::string, platform::toml::Value> config;
  bool operator==(const Choice&) const = default;
};

// A configuration value as the planner and deployment see it, the members of a JSON object:
// strings, integers and booleans; every other TOML value is null (std::monostate).
using ConfigValue = std::variant<std::monostate, bool, std::int64_t, std::string>;

// One entry of the planner's selection list.
struct Selection {
  std::string id;
  platform::semver::Version version;
  bool enabled = true;
  std::map<std::string, ConfigValue> config;  // by name
  bool operator==(const Selection&) const = default;
};

struct PlaysetSelections {
  std::map<std::string, Choice> plugins;  // by plug-in id

  // One entry per choice, in id order.
  std::vector<Selection> to_selections() const;
  bool operator==(const PlaysetSelections&) const = default;
};

struct Selections {
  std::uint32_t format = 0;
  std::map<std::string, PlaysetSelections> playsets;

  static std::expected<Selections, platform::toml::TomlError> from_toml_str(std::string_view text);

  // A missing or blank file gives empty selections; a format other than 1 is invalid data,
  // "unsupported selections format {} (expected 1)".
  static std::expected<Selections, platform::fs::IoError> load(const std::filesystem::path& path);

  // Format 1, playsets and choices in byte order; written to ".selections-XXXXXX.tmp" beside
  // the target and renamed over it.
  std::expected<void, platform::fs::IoError> save(const std::filesystem::path& path) const;

  std::string to_toml_string() const;

  PlaysetSelections for_playset(std::string_view name) const;
  void set_playset(std::string name, PlaysetSelections playset);

  bool operator==(const Selections&) const = default;
};

// <configuration directory>/plugins/selections.toml
std::expected<std::filesystem::path, platform::dirs::DirsError> selections_path();

}  // namespace kelm::plugin::selection

#pragma once
// The plug-in manifest `kelm-plugin.toml`: who a plug-in package is, what it targets, how its
// DLL is loaded, its files, relations, lifecycle flags, writable locations, status rule and
// configuration fields.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kelm/platform/semver/semver.h"
#include "kelm/platform/toml/toml_error.h"

namespace kelm::plugin::manifest {

using platform::semver::Version;
using platform::semver::VersionReq;

enum class Kind { Legacy, Native };
enum class Phase { ProcessAttach, Entry, Deferred };
enum class WriteKind { FontCache, PluginDir };
enum class StatusMode { Sync, Poll };

struct PluginMeta {
  std::string id;
  std::string name;
  Version version;
  std::vector<std::string> authors;
  std::optional<std::string> license;
  std::optional<std::string> description;
  bool operator==(const PluginMeta&) const = default;
};

struct Target {
  std::string platform;
  std::string game;
  VersionReq game_versions;
  std::optional<std::uint32_t> abi_major;
  bool operator==(const Target&) const = default;
};

struct Entry {
  Kind kind = Kind::Native;
  std::string path;
  Phase phase = Phase::Entry;
  bool operator==(const Entry&) const = default;
};

struct FileEntry {
  std::string path;
  std::string sha256;
  bool operator==(const FileEntry&) const = default;
};

struct Dependency {
  std::string id;
  VersionReq version;  // default "*"
  bool operator==(const Dependency&) const = default;
};

struct Conflict {
  std::string id;
  VersionReq version;
  std::optional<std::string> reason;
  bool operator==(const Conflict&) const = default;
};

struct Lifecycle {
  bool restart_required = false;  // true when a present table leaves it out
  bool runtime_config = false;
  bool runtime_toggle = false;
  bool operator==(const Lifecycle&) const = default;
};

struct StatusValue {
  std::int32_t value = 0;
  std::string state;
  std::optional<std::string> reason;
  bool operator==(const StatusValue&) const = default;
};

struct StatusRule {
  std::string export_name;  // the key `export`
  StatusMode mode = StatusMode::Sync;
  std::uint64_t timeout_ms = 0;
  std::vector<std::int32_t> pending;
  std::vector<StatusValue> values;
  bool operator==(const StatusRule&) const = default;
};

struct ConfigAdapter {
  std::string ini;
  std::string section;
  std::string key;
  bool operator==(const ConfigAdapter&) const = default;
};

struct BoolField {
  bool default_value = false;
  std::optional<std::string> description;
  std::optional<ConfigAdapter> adapter;
  bool operator==(const BoolField&) const = default;
};

struct IntField {
  std::int64_t default_value = 0;
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
  std::optional<std::string> description;
  std::optional<ConfigAdapter> adapter;
  bool operator==(const IntField&) const = default;
};

struct StringField {
  std::string default_value;
  std::optional<std::string> description;
  std::optional<ConfigAdapter> adapter;
  bool operator==(const StringField&) const = default;
};

// Tagged by its key `type`: "bool", "int" or "string".
using ConfigField = std::variant<BoolField, IntField, StringField>;

class ManifestError {
 public:
  enum class Kind { Parse, UnsupportedSchema, Invalid };
  static ManifestError parse(std::string message) { return {Kind::Parse, std::move(message), 0}; }
  static ManifestError unsupported_schema(std::uint32_t schema) { return {Kind::UnsupportedSchema, {}, schema}; }
  static ManifestError invalid(std::string reason) { return {Kind::Invalid, std::move(reason), 0}; }

  Kind kind() const { return kind_; }
  std::string display() const;

 private:
  ManifestError(Kind kind, std::string text, std::uint32_t schema) : kind_(kind), text_(std::move(text)), schema_(schema) {}
  Kind kind_;
  std::string text_;
  std::uint32_t schema_;
};

struct Manifest {
  std::uint32_t schema = 0;
  PluginMeta plugin;
  Target target;
  Entry entry;
  std::vector<FileEntry> files;
  std::vector<Dependency> depends;
  std::vector<Conflict> conflicts;
  std::vector<std::string> load_after;
  std::vector<std::string> load_before;
  Lifecycle lifecycle;
  std::map<std::string, ConfigField> config;
  std::vector<WriteKind> writes;
  std::optional<StatusRule> status;

  // Reads the text into the record, checking nothing beyond the reading rules.
  static std::expected<Manifest, platform::toml::TomlError> from_toml_str(std::string_view text);

  // Reads, then checks the schema, the id, the entry, relations, status and configuration, and
  // normalises the entry and file paths.
  static std::expected<Manifest, ManifestError> parse(std::string_view text);

  // The readable TOML form, which reads back into an equal record: keys in declaration order,
  // absent optional values left out.
  std::string to_toml_string() const;

  // One member per configuration field, in name order, holding the field's default: where a
  // plug-in's effective configuration starts.
  nlohmann::ordered_json default_config() const;

  bool operator==(const Manifest&) const = default;
};

}  // namespace kelm::plugin::manifest

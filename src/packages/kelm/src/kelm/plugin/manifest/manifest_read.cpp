// Reading `kelm-plugin.toml` into `Manifest` with the strict record binder.

#include <fmt/format.h>

#include "kelm/platform/toml/binder.h"
#include "kelm/plugin/manifest/manifest.h"
#include "kelm/util/expected.h"

namespace kelm::plugin::manifest {
namespace {

namespace toml = platform::toml;
using toml::FieldSpec;
using toml::Node;
using toml::Read;
using toml::RecordSpec;

// Fills one record: `read` gets the record, a field's position in `spec` and its node. `record` is
// the starting value, so a field the document leaves out keeps what it had there. `first_element`
// is 0 except for a config field in array form, where element 0 is already used up by the type
// word. The record is returned only after the whole node was read, so a caller never gets a
// half-filled one.
template <typename T, typename F>
Read<T> read_as(Node node, const RecordSpec& spec, F&& read, T record = T{}, std::size_t first_element = 0) {
  KELM_TRY_VOID(toml::read_record(
      node, spec, [&](std::size_t field, Node value) { return read(record, field, value); }, first_element));
  return record;
}

// Turns a semver failure into a TOML error tied to `node`, so a bad version text is reported at
// its place in the document.
template <typename T>
Read<T> lift(std::expected<T, platform::semver::SemverError> value, Node node) {
  if (!value) return std::unexpected(toml::error_at(node, value.error().display()));
  return std::move(*value);
}

Read<Version> read_version(Node node) { return lift(Version::parse(KELM_TRY(toml::read_string(node))), node); }
Read<VersionReq> read_requirement(Node node) { return lift(VersionReq::parse(KELM_TRY(toml::read_string(node))), node); }
Read<std::vector<std::string>> read_strings(Node node) { return toml::read_list<std::string>(node, toml::read_string); }

// Casts the position of the matched word in `words` straight to `E`, so each word table must list
// its words in the order of the enumerators, counted from 0.
template <typename E>
Read<E> read_word(Node node, std::span<const std::string_view> words) {
  return static_cast<E>(KELM_TRY(toml::read_enum(node, words)));
}

// With read_word, "native" is found at position 1 and becomes the Kind with value 1. The writer
// keeps its own copies of these tables, except the one for field types, and indexes them by the
// same values; a word added or moved here has to change there as well.
constexpr std::string_view kKinds[] = {"legacy", "native"};
constexpr std::string_view kPhases[] = {"process_attach", "entry", "deferred"};
constexpr std::string_view kWriteKinds[] = {"font_cache", "plugin_dir"};
constexpr std::string_view kStatusModes[] = {"sync", "poll"};
constexpr std::string_view kFieldTypes[] = {"bool", "int", "string"};

// The position in this array is the case number in read_meta, so inserting a key in the middle
// shifts all later cases. The entries with `true` are the required ones; `license` and
// `description` lack it, and the writer leaves those two out when they are absent.
constexpr FieldSpec kMetaFields[] = {{"id", {}, true}, {"name", {}, true}, {"version", {}, true},
                                     {"authors"},      {"license"},        {"description"}};
constexpr RecordSpec kMeta{"PluginMeta", kMetaFields};

Read<PluginMeta> read_meta(Node node) {
  return read_as<PluginMeta>(node, kMeta, [](PluginMeta& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.id = KELM_TRY(toml::read_string(v)); break;
      case 1: r.name = KELM_TRY(toml::read_string(v)); break;
      case 2: r.version = KELM_TRY(read_version(v)); break;
      case 3: r.authors = KELM_TRY(read_strings(v)); break;
      case 4: r.license = KELM_TRY(toml::read_string(v)); break;
      case 5: r.description = KELM_TRY(toml::read_string(v)); break;
    }
    return {};
  });
}

// `abi_major` may be missing. It then stays unset, and the planner's ABI test is passed over for
// that plug-in.
constexpr FieldSpec kTargetFields[] = {{"platform", {}, true}, {"game", {}, true}, {"game_versions", {}, true}, {"abi_major"}};
constexpr RecordSpec kTarget{"Target", kTargetFields};

Read<Target> read_target(Node node) {
  return read_as<Target>(node, kTarget, [](Target& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.platform = KELM_TRY(toml::read_string(v)); break;
      case 1: r.game = KELM_TRY(toml::read_string(v)); break;
      case 2: r.game_versions = KELM_TRY(read_requirement(v)); break;
      case 3: r.abi_major = KELM_TRY(toml::read_u32(v)); break;
    }
    return {};
  });
}

constexpr FieldSpec kEntryFields[] = {{"kind", {}, true}, {"path", {}, true}, {"phase", {}, true}};
constexpr RecordSpec kEntry{"Entry", kEntryFields};

Read<Entry> read_entry(Node node) {
  return read_as<Entry>(node, kEntry, [](Entry& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.kind = KELM_TRY(read_word<Kind>(v, kKinds)); break;
      case 1: r.path = KELM_TRY(toml::read_string(v)); break;
      case 2: r.phase = KELM_TRY(read_word<Phase>(v, kPhases)); break;
    }
    return {};
  });
}

constexpr FieldSpec kFileFields[] = {{"path", {}, true}, {"sha256", {}, true}};
constexpr RecordSpec kFile{"FileEntry", kFileFields};

// With two fields, position 0 is the path and anything else the digest, so a third key would need
// its own branch. The digest is kept as the string given; the planner lowercases it before
// comparing.
Read<FileEntry> read_file(Node node) {
  return read_as<FileEntry>(node, kFile, [](FileEntry& r, std::size_t field, Node v) -> Read<void> {
    (field == 0 ? r.path : r.sha256) = KELM_TRY(toml::read_string(v));
    return {};
  });
}

constexpr FieldSpec kDependencyFields[] = {{"id", {}, true}, {"version"}};
constexpr RecordSpec kDependency{"Dependency", kDependencyFields};
constexpr FieldSpec kConflictFields[] = {{"id", {}, true}, {"version"}, {"reason"}};
constexpr RecordSpec kConflict{"Conflict", kConflictFields};

// A dependency without `version` keeps the default-constructed requirement, since the else branch
// is then not reached.
Read<Dependency> read_dependency(Node node) {
  return read_as<Dependency>(node, kDependency, [](Dependency& r, std::size_t field, Node v) -> Read<void> {
    if (field == 0) r.id = KELM_TRY(toml::read_string(v));
    else r.version = KELM_TRY(read_requirement(v));
    return {};
  });
}

Read<Conflict> read_conflict(Node node) {
  return read_as<Conflict>(node, kConflict, [](Conflict& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.id = KELM_TRY(toml::read_string(v)); break;
      case 1: r.version = KELM_TRY(read_requirement(v)); break;
      case 2: r.reason = KELM_TRY(toml::read_string(v)); break;
    }
    return {};
  });
}

constexpr FieldSpec kLifecycleFields[] = {{"restart_required"}, {"runtime_config"}, {"runtime_toggle"}};
constexpr RecordSpec kLifecycle{"Lifecycle", kLifecycleFields};

Read<Lifecycle> read_lifecycle(Node node) {
  // A present table that leaves `restart_required` out means a restart is needed.
  return read_as<Lifecycle>(
      node, kLifecycle,
      [](Lifecycle& r, std::size_t field, Node v) -> Read<void> {
        // The pointers stand in the order of kLifecycleFields, so field 2 sets `runtime_toggle`. A
        // key added to the field list needs a pointer here too, or the index runs past the end.
        bool* flags[] = {&r.restart_required, &r.runtime_config, &r.runtime_toggle};
        *flags[field] = KELM_TRY(toml::read_bool(v));
        return {};
      },
      Lifecycle{true, false, false});
}

constexpr FieldSpec kValueFields[] = {{"value", {}, true}, {"state", {}, true}, {"reason"}};
constexpr RecordSpec kValue{"StatusValue", kValueFields};
constexpr FieldSpec kStatusFields[] = {{"export", {}, true}, {"mode", {}, true}, {"timeout_ms"}, {"pending"}, {"values", {}, true}};
constexpr RecordSpec kStatus{"StatusRule", kStatusFields};

Read<StatusValue> read_status_value(Node node) {
  return read_as<StatusValue>(node, kValue, [](StatusValue& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.value = KELM_TRY(toml::read_i32(v)); break;
      case 1: r.state = KELM_TRY(toml::read_string(v)); break;
      case 2: r.reason = KELM_TRY(toml::read_string(v)); break;
    }
    return {};
  });
}

Read<StatusRule> read_status(Node node) {
  return read_as<StatusRule>(node, kStatus, [](StatusRule& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.export_name = KELM_TRY(toml::read_string(v)); break;
      case 1: r.mode = KELM_TRY(read_word<StatusMode>(v, kStatusModes)); break;
      case 2: r.timeout_ms = KELM_TRY(toml::read_u64(v)); break;
      case 3: r.pending = KELM_TRY(toml::read_list<std::int32_t>(v, toml::read_i32)); break;
      case 4: r.values = KELM_TRY(toml::read_list<StatusValue>(v, read_status_value)); break;
    }
    return {};
  });
}

constexpr FieldSpec kAdapterFields[] = {{"ini", {}, true}, {"section", {}, true}, {"key", {}, true}};
constexpr RecordSpec kAdapter{"ConfigAdapter", kAdapterFields};

Read<ConfigAdapter> read_adapter(Node node) {
  return read_as<ConfigAdapter>(node, kAdapter, [](ConfigAdapter& r, std::size_t field, Node v) -> Read<void> {
    // The pointers follow kAdapterFields, where all three keys are required, so an adapter that
    // was read has each of them set by the document.
    std::string* fields[] = {&r.ini, &r.section, &r.key};
    *fields[field] = KELM_TRY(toml::read_string(v));
    return {};
  });
}

// The variants skip keys they do not declare, `type` among them.
constexpr FieldSpec kBoolFields[] = {{"default"}, {"description"}, {"adapter"}};
// Ignoring unknown keys is needed because the table form hands over the whole table with `type`
// still in it, and a strict spec would reject that key. It also means that a bool field with a
// `min` key is read as if the key were not there. The nested adapter table stays strict.
constexpr RecordSpec kBool{"Bool", kBoolFields, toml::UnknownKeys::ignore};
constexpr FieldSpec kIntFields[] = {{"default"}, {"min"}, {"max"}, {"description"}, {"adapter"}};
constexpr RecordSpec kInt{"Int", kIntFields, toml::UnknownKeys::ignore};
constexpr FieldSpec kStringFields[] = {{"default"}, {"description"}, {"adapter"}};
constexpr RecordSpec kString{"String", kStringFields, toml::UnknownKeys::ignore};

// `type` is a position in kFieldTypes: 0 is bool, 1 is int, and 2 falls to the default case as
// string. A fourth word in that table would also be read as a string until it gets a case of its
// own.
Read<ConfigField> read_variant(Node node, std::size_t type, std::size_t first_element) {
  switch (type) {
    case 0:
      return read_as<BoolField>(node, kBool, [](BoolField& r, std::size_t field, Node v) -> Read<void> {
        if (field == 0) r.default_value = KELM_TRY(toml::read_bool(v));
        else if (field == 1) r.description = KELM_TRY(toml::read_string(v));
        else r.adapter = KELM_TRY(read_adapter(v));
        return {};
      }, BoolField{}, first_element);
    case 1:
      return read_as<IntField>(node, kInt, [](IntField& r, std::size_t field, Node v) -> Read<void> {
        switch (field) {
          case 0: r.default_value = KELM_TRY(toml::read_i64(v)); break;
          case 1: r.min = KELM_TRY(toml::read_i64(v)); break;
          case 2: r.max = KELM_TRY(toml::read_i64(v)); break;
          case 3: r.description = KELM_TRY(toml::read_string(v)); break;
          case 4: r.adapter = KELM_TRY(read_adapter(v)); break;
        }
        return {};
      }, IntField{}, first_element);
    default:
      return read_as<StringField>(node, kString, [](StringField& r, std::size_t field, Node v) -> Read<void> {
        if (field == 0) r.default_value = KELM_TRY(toml::read_string(v));
        else if (field == 1) r.description = KELM_TRY(toml::read_string(v));
        else r.adapter = KELM_TRY(read_adapter(v));
        return {};
      }, StringField{}, first_element);
  }
}

// On failure the error gets the range of the type node and the path step `segment`, "type" for a
// table or "[0]" for an array, because this node is read before the record binder takes over.
Read<std::size_t> read_type(Node node, std::string_view segment) {
  auto type = toml::read_enum(node, kFieldTypes);
  if (!type) type.error().at(node.range()).within(std::string(segment));
  return type;
}

// Accepts a field as a table with a `type` key, wherever in the table it stands, or as an array
// whose first element is the type word. For ["int", 5, 0, 10] the type is read from element 0 and
// the rest starts at element 1, giving default 5, min 0 and max 10.
Read<ConfigField> read_config_field(Node node) {
  const auto missing_type = [] { return std::unexpected(toml::TomlError("missing field `type`")); };
  switch (node.kind()) {
    case toml::NodeKind::table:
      for (const toml::Entry& entry : node.entries())
        if (entry.key == "type") return read_variant(node, KELM_TRY(read_type(entry.value, "type")), 0);
      return missing_type();
    case toml::NodeKind::array:
      if (node.size() == 0) return missing_type();
      return read_variant(node, KELM_TRY(read_type(node.element(0), "[0]")), 1);
    // A date-time is reported like a table that lacks `type`, not as a wrong type.
    case toml::NodeKind::date_time: return missing_type();
    default: return std::unexpected(toml::invalid_type(node, "internally tagged enum ConfigField"));
  }
}

// Positions 0 to 12 match the cases of read_manifest. Only the first four keys are required, so
// the smallest manifest has `schema`, `plugin`, `target` and `entry`; the rest keep the initial
// values of Manifest.
constexpr FieldSpec kManifestFields[] = {
    {"schema", {}, true}, {"plugin", {}, true}, {"target", {}, true}, {"entry", {}, true}, {"files"},
    {"depends"},          {"conflicts"},        {"load_after"},       {"load_before"},      {"lifecycle"},
    {"config"},           {"writes"},           {"status"}};
constexpr RecordSpec kManifest{"Manifest", kManifestFields};

Read<Manifest> read_manifest(Node node) {
  return read_as<Manifest>(node, kManifest, [](Manifest& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.schema = KELM_TRY(toml::read_u32(v)); break;
      case 1: r.plugin = KELM_TRY(read_meta(v)); break;
      case 2: r.target = KELM_TRY(read_target(v)); break;
      case 3: r.entry = KELM_TRY(read_entry(v)); break;
      case 4: r.files = KELM_TRY(toml::read_list<FileEntry>(v, read_file)); break;
      case 5: r.depends = KELM_TRY(toml::read_list<Dependency>(v, read_dependency)); break;
      case 6: r.conflicts = KELM_TRY(toml::read_list<Conflict>(v, read_conflict)); break;
      case 7: r.load_after = KELM_TRY(read_strings(v)); break;
      case 8: r.load_before = KELM_TRY(read_strings(v)); break;
      case 9: r.lifecycle = KELM_TRY(read_lifecycle(v)); break;
      // The keys of this table are free names, so it is read as a map and not by a spec; each
      // value then picks its own variant.
      case 10: r.config = KELM_TRY(toml::read_map<ConfigField>(v, read_config_field)); break;
      case 11:
        r.writes = KELM_TRY(toml::read_list<WriteKind>(v, [](Node w) { return read_word<WriteKind>(w, kWriteKinds); }));
        break;
      case 12: r.status = KELM_TRY(read_status(v)); break;
    }
    return {};
  });
}

}  // namespace

// Syntax errors and wrong fields both come back as TomlError, and a Manifest is returned only when
// every nested reader that ran has succeeded.
std::expected<Manifest, toml::TomlError> Manifest::from_toml_str(std::string_view text) {
  return toml::read_document<Manifest>(text, read_manifest);
}

}  // namespace kelm::plugin::manifest

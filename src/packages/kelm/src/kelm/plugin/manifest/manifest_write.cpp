// The readable TOML form of a manifest: keys in declaration order, optional values left out
// when absent, empty lists written all the same.

#include "kelm/platform/toml/writer.h"
#include "kelm/plugin/manifest/manifest.h"

namespace kelm::plugin::manifest {
namespace {

namespace toml = platform::toml;

// These are indexed by the enum's value and must hold the words that manifest_read.cpp accepts, in
// the same order; otherwise a written manifest reads back as another value or fails.
constexpr const char* kKindNames[] = {"legacy", "native"};
constexpr const char* kPhaseNames[] = {"process_attach", "entry", "deferred"};
constexpr const char* kWriteKindNames[] = {"font_cache", "plugin_dir"};
constexpr const char* kStatusModeNames[] = {"sync", "poll"};

// Appends at the current end, so where this is called decides where the key stands in the output.
// An absent value adds no key, while an empty string is still written.
void put_optional(toml::Table& table, const char* key, const std::optional<std::string>& value) {
  if (value) table.emplace_back(key, *value);
}

toml::Array strings(const std::vector<std::string>& list) { return toml::Array(list.begin(), list.end()); }

toml::Table adapter_table(const ConfigAdapter& a) { return {{"ini", a.ini}, {"section", a.section}, {"key", a.key}}; }

// Builds the table form that the reader takes, with `type` first. Description and adapter are
// handled once after the branches because all variants have them.
toml::Table field_table(const ConfigField& field) {
  toml::Table t;
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, BoolField>) {
          t = {{"type", "bool"}, {"default", f.default_value}};
        } else if constexpr (std::is_same_v<F, IntField>) {
          t = {{"type", "int"}, {"default", static_cast<std::int64_t>(f.default_value)}};
          if (f.min) t.emplace_back("min", static_cast<std::int64_t>(*f.min));
          if (f.max) t.emplace_back("max", static_cast<std::int64_t>(*f.max));
        } else {
          // Whatever is neither BoolField nor IntField ends up here, so a new variant needs its
          // own branch above.
          t = {{"type", "string"}, {"default", f.default_value}};
        }
        put_optional(t, "description", f.description);
        if (f.adapter) t.emplace_back("adapter", adapter_table(*f.adapter));
      },
      field);
  return t;
}

toml::Table status_table(const StatusRule& s) {
  toml::Array pending;
  // Codes are widened from 32 to 64 bits, the size of a TOML integer, so no value changes.
  for (const std::int32_t code : s.pending) pending.emplace_back(static_cast<std::int64_t>(code));
  toml::Array values;
  for (const StatusValue& v : s.values) {
    toml::Table value{{"value", static_cast<std::int64_t>(v.value)}, {"state", v.state}};
    put_optional(value, "reason", v.reason);
    values.emplace_back(std::move(value));
  }
  return {{"export", s.export_name},
          {"mode", kStatusModeNames[static_cast<int>(s.mode)]},
          {"timeout_ms", static_cast<std::int64_t>(s.timeout_ms)},
          {"pending", std::move(pending)},
          {"values", std::move(values)}};
}

}  // namespace

std::string Manifest::to_toml_string() const {
  toml::Table meta{{"id", plugin.id}, {"name", plugin.name}, {"version", plugin.version.to_string()}, {"authors", strings(plugin.authors)}};
  put_optional(meta, "license", plugin.license);
  put_optional(meta, "description", plugin.description);

  toml::Table target_table{{"platform", target.platform}, {"game", target.game}, {"game_versions", target.game_versions.to_string()}};
  // Zero is a value like any other here; only an unset `abi_major` is left out, and the reader
  // then leaves it unset again.
  if (target.abi_major) target_table.emplace_back("abi_major", static_cast<std::int64_t>(*target.abi_major));

  toml::Array file_list, depend_list, conflict_list, write_list;
  for (const FileEntry& f : files) file_list.emplace_back(toml::Table{{"path", f.path}, {"sha256", f.sha256}});
  // `version` is written for each dependency, even where the text that was read had left it out,
  // so the default requirement becomes explicit.
  for (const Dependency& d : depends) depend_list.emplace_back(toml::Table{{"id", d.id}, {"version", d.version.to_string()}});
  for (const Conflict& c : conflicts) {
    toml::Table t{{"id", c.id}, {"version", c.version.to_string()}};
    put_optional(t, "reason", c.reason);
    conflict_list.emplace_back(std::move(t));
  }
  for (const WriteKind w : writes) write_list.emplace_back(kWriteKindNames[static_cast<int>(w)]);
  toml::Table config_table;
  for (const auto& [name, field] : config) config_table.emplace_back(name, field_table(field));

  // The sub-tables are finished before this point and moved in, so they are not to be used
  // afterwards. All three lifecycle flags are written because the reader treats a missing
  // `restart_required` as true; a false one that was left out would come back changed.
  toml::Table root{
      {"schema", static_cast<std::int64_t>(schema)},
      {"plugin", std::move(meta)},
      {"target", std::move(target_table)},
      {"entry", toml::Table{{"kind", kKindNames[static_cast<int>(entry.kind)]},
                            {"path", entry.path},
                            {"phase", kPhaseNames[static_cast<int>(entry.phase)]}}},
      {"files", std::move(file_list)},
      {"depends", std::move(depend_list)},
      {"conflicts", std::move(conflict_list)},
      {"load_after", strings(load_after)},
      {"load_before", strings(load_before)},
      {"lifecycle", toml::Table{{"restart_required", lifecycle.restart_required},
                                {"runtime_config", lifecycle.runtime_config},
                                {"runtime_toggle", lifecycle.runtime_toggle}}},
      {"config", std::move(config_table)},
      {"writes", std::move(write_list)},
  };
  // A present `status` table must have `export`, `mode` and `values` to be read, so without a rule
  // the key is dropped rather than written empty.
  if (status) root.emplace_back("status", status_table(*status));
  return toml::write_document_in_order(root);
}

}  // namespace kelm::plugin::manifest

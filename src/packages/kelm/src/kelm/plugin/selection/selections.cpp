/*
 * Reads and writes the per-playset plug-in selections as TOML and converts them for the planner.
 * Loading runs from the file text through nested record readers, root to playset to choice, and
 * the first error ends the read; the format number is checked only after that. Saving builds the
 * table tree from the maps and replaces the file through a temporary one. Changes made in memory
 * reach the disk only when save is called.
 */
#include "kelm/plugin/selection/selections.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/random_name.h"
#include "kelm/platform/toml/binder.h"
#include "kelm/platform/toml/writer.h"
#include "kelm/util/expected.h"
#include "kelm/util/white_space.h"

namespace kelm::plugin::selection {
namespace {

namespace toml = platform::toml;
using toml::FieldSpec;
using toml::Node;
using toml::Read;
using toml::RecordSpec;

// The one format number that load accepts and that to_toml_string writes.
constexpr std::uint32_t kFormat = 1;

// A field's position in these tables is the index the record readers receive, so reordering
// entries means changing the matching switch or test as well.
constexpr FieldSpec kChoiceFields[] = {{"version", {}, true}, {"enabled"}, {"config"}};
constexpr RecordSpec kChoice{"Choice", kChoiceFields};
constexpr FieldSpec kPlaysetFields[] = {{"plugins"}};
constexpr RecordSpec kPlayset{"PlaysetSelections", kPlaysetFields};
constexpr FieldSpec kRootFields[] = {{"format"}, {"playsets"}};
constexpr RecordSpec kRoot{"Selections", kRootFields};

Read<std::map<std::string, toml::Value>> read_config(Node node) {
  return toml::read_map<toml::Value>(node, [](Node v) -> Read<toml::Value> { return toml::read_any(v); });
}

Read<Choice> read_choice(Node node) {
  Choice choice;
  // A field for which this callback is not run keeps the default from Choice, so a choice that
  // does not mention `enabled` counts as enabled.
  KELM_TRY_VOID(toml::read_record(node, kChoice, [&](std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: {
        auto version = platform::semver::Version::parse(KELM_TRY(toml::read_string(v)));
        // The parse error is tied to the version's own node, so the message concerns that value
        // and not the whole record.
        if (!version) return std::unexpected(toml::error_at(v, version.error().display()));
        choice.version = std::move(*version);
        break;
      }
      case 1: choice.enabled = KELM_TRY(toml::read_bool(v)); break;
      case 2: choice.config = KELM_TRY(read_config(v)); break;
    }
    return {};
  }));
  return choice;
}

Read<PlaysetSelections> read_playset(Node node) {
  PlaysetSelections playset;
  // The record has a single field, so the index is ignored; a second field would need a branch
  // here.
  KELM_TRY_VOID(toml::read_record(node, kPlayset, [&](std::size_t, Node v) -> Read<void> {
    playset.plugins = KELM_TRY(toml::read_map<Choice>(v, read_choice));
    return {};
  }));
  return playset;
}

Read<Selections> read_root(Node node) {
  Selections selections;
  KELM_TRY_VOID(toml::read_record(node, kRoot, [&](std::size_t field, Node v) -> Read<void> {
    // Index 0 is the format and every other index is taken as the playsets, so a third root field
    // would need its own branch.
    if (field == 0) selections.format = KELM_TRY(toml::read_u32(v));
    else selections.playsets = KELM_TRY(toml::read_map<PlaysetSelections>(v, read_playset));
    return {};
  }));
  return selections;
}

// ".selections-" and six random characters.
std::filesystem::path temp_name(const std::filesystem::path& target, std::uint64_t) {
  // Staying in the target's directory keeps the final rename within one file system, which an
  // atomic replacement needs.
  return target.parent_path() / (".selections-" + platform::fs::random_name_chars(6) + ".tmp");
}

}  // namespace

namespace {

// Floats, dates, arrays and tables become null, so the planner still sees that the name is set.
ConfigValue planner_value(const toml::Value& value) {
  if (value.is<std::string>()) return value.as<std::string>();
  if (value.is<std::int64_t>()) return value.as<std::int64_t>();
  if (value.is<bool>()) return value.as<bool>();
  return std::monostate{};
}

}  // namespace

std::vector<Selection> PlaysetSelections::to_selections() const {
  std::vector<Selection> out;
  for (const auto& [id, choice] : plugins) {
    // Disabled choices are passed on with their flag. The reference is used only until the next
    // emplace_back, which may move the elements.
    Selection& s = out.emplace_back(Selection{id, choice.version, choice.enabled, {}});
    for (const auto& [name, value] : choice.config) s.config.emplace(name, planner_value(value));
  }
  return out;
}

std::expected<Selections, toml::TomlError> Selections::from_toml_str(std::string_view text) {
  return toml::read_document<Selections>(text, read_root);
}

std::expected<Selections, platform::fs::IoError> Selections::load(const std::filesystem::path& path) {
  auto text = platform::fs::read_file_text(path);
  if (!text) {
    // Only a missing file counts as empty; any other read failure is returned, so an unreadable
    // file is not taken for one without selections.
    if (text.error().not_found()) return Selections{};
    return std::unexpected(platform::fs::IoError::os(std::move(text).error()));
  }
  // Blank text has to be caught before parsing, because it would leave the format at 0 and be
  // refused below.
  if (util::trim_unicode_white_space(*text).empty()) return Selections{};
  auto selections = from_toml_str(*text);
  if (!selections) return std::unexpected(platform::fs::IoError::other(selections.error().display()));
  if (selections->format != kFormat) {
    return std::unexpected(platform::fs::IoError::invalid_data(
        fmt::format("unsupported selections format {} (expected {})", selections->format, kFormat)));
  }
  return std::move(*selections);
}

std::string Selections::to_toml_string() const {
  toml::Table playset_table;
  for (const auto& [name, playset] : playsets) {
    toml::Table plugin_table;
    for (const auto& [id, choice] : playset.plugins) {
      toml::Table config(choice.config.begin(), choice.config.end());
      plugin_table.emplace_back(id, toml::Table{{"version", choice.version.to_string()},
                                                {"enabled", choice.enabled},
                                                {"config", std::move(config)}});
    }
    playset_table.emplace_back(name, toml::Table{{"plugins", std::move(plugin_table)}});
  }
  // Writes the constant and not the `format` member, so a default-constructed object, whose member
  // is 0, still gives a file that load accepts.
  return toml::write_document(toml::Table{{"format", static_cast<std::int64_t>(kFormat)}, {"playsets", std::move(playset_table)}});
}

std::expected<void, platform::fs::IoError> Selections::save(const std::filesystem::path& path) const {
  const std::string text = to_toml_string();
  // A bare "selections.toml" has an empty parent path; "." gives the steps below a real directory
  // to work with.
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(platform::fs::IoError::os(platform::fs::fs_error(platform::fs::FsOp::Create, dir, ec.value())));
  platform::fs::AtomicWriteOptions options;
  options.temp_namer = temp_name;
  auto written = platform::fs::write_atomically(dir / path.filename(), text, options);
  if (!written) return std::unexpected(platform::fs::IoError::os(std::move(written).error()));
  return {};
}

// Returns a copy, and an empty value for an unknown name. An edited copy takes effect only through
// set_playset, which replaces the whole playset and does not merge.
PlaysetSelections Selections::for_playset(std::string_view name) const {
  const auto it = playsets.find(std::string(name));
  return it == playsets.end() ? PlaysetSelections{} : it->second;
}

void Selections::set_playset(std::string name, PlaysetSelections playset) { playsets.insert_or_assign(std::move(name), std::move(playset)); }

// Only builds the path; the directory is created by save.
std::expected<std::filesystem::path, platform::dirs::DirsError> selections_path() {
  auto dir = platform::dirs::kelm_config_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / "plugins" / "selections.toml";
}

}  // namespace kelm::plugin::selection

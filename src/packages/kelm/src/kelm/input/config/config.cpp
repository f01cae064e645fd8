/*
 * Converts the user configuration between its TOML text and a Config, and reads or replaces the
 * file holding it. Loading goes from file text through from_toml_str, which dispatches each known
 * field by its position in one table; saving goes through to_toml_string before the disk is
 * touched. Parse and encoding failures are folded into IoError, so callers of load and save handle
 * a single error type.
 */
#include "kelm/input/config/config.h"

#include <system_error>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/toml/binder.h"
#include "kelm/platform/toml/writer.h"
#include "kelm/util/expected.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm::input::config {
namespace {

namespace toml = platform::toml;

// The position in this array is the field number that from_toml_str switches on, so reordering or
// inserting an entry means renumbering the cases there. For example, "game_path" is third and
// arrives as 2.
constexpr toml::FieldSpec kFields[] = {
    {"steam_root_path"}, {"paradox_data_path"}, {"game_path"}, {"extra_ignore_patterns"}};
constexpr toml::RecordSpec kConfig{"Config", kFields, toml::UnknownKeys::ignore};

toml::Read<std::filesystem::path> read_path(toml::Node node) {
  return std::filesystem::path(KELM_TRY(toml::read_string(node)));
}

// Paths are raw bytes on this platform, while TOML text must be UTF-8. Returning nothing lets the
// writer refuse such a path instead of storing an altered one that would name another file.
std::optional<std::string> utf8_text(const std::filesystem::path& path) {
  std::string text = path.native();
  if (!util::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

std::expected<Config, toml::TomlError> Config::from_toml_str(std::string_view text) {
  return toml::read_document<Config>(text, [](toml::Node root) -> toml::Read<Config> {
    Config config;
    // A field missing from the text never reaches the callback and keeps its default: unset for
    // the two paths, empty for the map and the list. The first value that fails to convert ends
    // the whole read.
    KELM_TRY_VOID(toml::read_record(root, kConfig, [&](std::size_t field, toml::Node value) -> toml::Read<void> {
      switch (field) {
        case 0: config.steam_root_path = KELM_TRY(read_path(value)); break;
        case 1: config.paradox_data_path = KELM_TRY(read_path(value)); break;
        case 2: config.game_path = KELM_TRY(toml::read_map<std::filesystem::path>(value, read_path)); break;
        case 3:
          config.extra_ignore_patterns = KELM_TRY(toml::read_list<std::string>(value, toml::read_string));
          break;
      }
      return {};
    }));
    return config;
  });
}

std::expected<Config, platform::fs::IoError> Config::load_config(const std::filesystem::path& path) {
  auto text = platform::fs::read_file_text(path);
  if (!text) return std::unexpected(platform::fs::IoError::os(std::move(text).error()));
  // An empty config.toml, as load_or_init_config creates it, takes this exit and never reaches the
  // parser.
  if (util::trim_unicode_white_space(*text).empty()) return Config{};
  auto config = from_toml_str(*text);
  if (!config) return std::unexpected(platform::fs::IoError::other(config.error().display()));
  return std::move(*config);
}

std::expected<std::string, platform::fs::IoError> Config::to_toml_string() const {
  const auto invalid = [] { return std::unexpected(platform::fs::IoError::other("path contains invalid UTF-8 characters")); };
  toml::Table root;
  for (const auto& [key, path] : {std::pair{"steam_root_path", &steam_root_path}, {"paradox_data_path", &paradox_data_path}}) {
    // An unset path is left out rather than written as an empty string, so it reads back as unset.
    if (!*path) continue;
    auto text = utf8_text(**path);
    if (!text) return invalid();
    root.emplace_back(key, std::move(*text));
  }
  toml::Array patterns(extra_ignore_patterns.begin(), extra_ignore_patterns.end());
  root.emplace_back("extra_ignore_patterns", std::move(patterns));
  toml::Table games;
  for (const auto& [game, path] : game_path) {
    auto text = utf8_text(path);
    if (!text) return invalid();
    games.emplace_back(game, std::move(*text));
  }
  // The table goes last because in TOML a plain key after a table header belongs to that table.
  if (!games.empty()) root.emplace_back("game_path", std::move(games));
  return toml::write_document(root);
}

std::expected<void, platform::fs::IoError> Config::save_config(const std::filesystem::path& path) const {
  // Serialising first means a path that cannot be written as UTF-8 fails here, with the existing
  // file untouched.
  const std::string text = KELM_TRY(to_toml_string());
  // Replace the file a link names, not the link: the user keeps the configuration elsewhere.
  std::error_code ec;
  // If the link check itself fails, is_symlink gives false and the given path is used as it
  // stands.
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return std::unexpected(platform::fs::IoError::os(platform::fs::fs_error(platform::fs::FsOp::Stat, path, ec.value())));
  }
  platform::fs::AtomicWriteOptions options;
  options.durable = true;
  auto written = platform::fs::write_atomically(target, text, options);
  if (!written) return std::unexpected(platform::fs::IoError::os(std::move(written).error()));
  return {};
}

}  // namespace kelm::input::config

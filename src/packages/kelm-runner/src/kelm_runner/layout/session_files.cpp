/*
 * Lays out a session on disk: first the command files in the layer root, then the user directory
 * with the test mod, the descriptors, the playset and the settings. Each step returns an expected
 * value, and the first error ends the sequence. The order matters in two places: the "mod"
 * directory must exist before descriptors are written into it, and the playset is built from the
 * file names that the descriptor step returns. The bundle's files are divided by path, so each
 * writer picks out its own share.
 */
#include "kelm_runner/layout/session_files.h"

#include <system_error>

#include <fmt/format.h>

#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm_runner/layout/descriptor.h"
#include "kelm_runner/layout/session_texts.h"
#include "kelm_runner/layout/user_file.h"
#include "kelm/platform/fs/file.h"
#include "kelm/plugin/store/package_file.h"
#include "kelm/util/utf8_validate.h"

namespace kelm_runner::layout {
namespace {

namespace fs = std::filesystem;
using kelm::platform::fs::FsOp;
using kelm::platform::fs::IoError;
using Result = std::expected<void, IoError>;

constexpr std::string_view kTestModPrefix = "test_mod/";
constexpr std::string_view kStartSuffix = "_start.txt";

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Script as the game reads it: windows-1252 wherever the text allows (the cases carry the
// mod's own text, which may be written so), UTF-8 otherwise.
std::string game_bytes(std::string_view text) { return kelm::game::eu4::text::encode_paradox_text(text).into_string(); }

// "a_start.txt" qualifies, while "test_mod/a_start.txt" does not, because of its slash.
bool is_layer_start_file(std::string_view path) {
  return path.ends_with(kStartSuffix) && path.find('/') == std::string_view::npos;
}

Result make_directories(const fs::path& dir) {
  // With an error code a directory that already exists is no error, so repeated calls for the same
  // parent are harmless.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(IoError::os(kelm::platform::fs::fs_error(FsOp::Create, dir, ec.value())));
  return {};
}

Result write_layer_files(const SessionFiles& session) {
  using kelm::plugin::store::replace_package_file;
  // The command text is written as it stands, while the start files below go through the game's
  // encoding.
  const std::string commands = command_file(session.bundle, session.bundle.requires_.ai_off);
  if (auto written = replace_package_file(session.layer_root / "commands.txt", bytes_of(commands)); !written) {
    return written;
  }
  for (const auto& [path, text] : session.bundle.files) {
    if (!is_layer_start_file(path)) continue;
    if (auto written = replace_package_file(session.layer_root / path, bytes_of(game_bytes(text))); !written)
      return written;
  }
  return {};
}

// The test mod's files under U/mod/test_mod. The paths are the compiler's own; one that would
// lead out of the test mod is refused all the same.
Result write_test_mod(const SessionFiles& session, const fs::path& test_mod) {
  for (const auto& [path, text] : session.bundle.files) {
    if (!path.starts_with(kTestModPrefix)) continue;
    const fs::path relative(path.substr(kTestModPrefix.size()));
    // The test goes by whole path components, so "a..b" passes and "x/../y" is refused. An
    // absolute rest must be refused as well: "test_mod//x" leaves "/x", and joining that to
    // `test_mod` would discard the left side.
    for (const auto& part : relative) {
      if (relative.is_absolute() || part == "..") {
        return std::unexpected(IoError::other(fmt::format("bundle file {} lies outside the test mod", path)));
      }
    }
    const fs::path target = test_mod / relative;
    // Made for each file, since its path may name subdirectories; the first file also brings the
    // test mod's own directory into being.
    if (auto made = make_directories(target.parent_path()); !made) return made;
    if (auto written = write_user_file(target, game_bytes(text)); !written) return written;
  }
  return {};
}

// The descriptors in load order; returns their file names.
std::expected<std::vector<std::string>, IoError> write_descriptors(const SessionFiles& session, const fs::path& mods,
                                                                   const fs::path& test_mod) {
  std::vector<std::string> names;
  const auto write = [&](std::string name, std::string_view display, const fs::path& dir) -> Result {
    if (auto written = write_descriptor(mods / name, display, dir); !written) return written;
    // Recorded only once the descriptor is written, and moved only after its last use in the path
    // above.
    names.push_back(std::move(name));
    return {};
  };
  // The index gives unique file names whatever the display names are: the first dependency gets
  // "dep_000.mod", the twelfth "dep_011.mod". The source mod and then the test mod follow, so that
  // the returned list is in load order.
  for (std::size_t i = 0; i < session.dependencies.size(); ++i) {
    const DependencyMod& dependency = session.dependencies[i];
    if (auto done = write(fmt::format("dep_{:03}.mod", i), dependency.name, dependency.path); !done) {
      return std::unexpected(done.error());
    }
  }
  if (auto done = write("source_mod.mod", kSourceModName, session.source_mod); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = write("test_mod.mod", session.bundle.test_mod_name, test_mod); !done) {
    return std::unexpected(done.error());
  }
  return names;
}

// The player's settings made silent and windowed; nothing when they cannot be read as text.
Result write_settings(const SessionFiles& session) {
  // Settings are optional: a missing directory, an unreadable file or text that is not UTF-8
  // counts as success and writes no file.
  if (!session.real_user_dir) return {};
  auto text = kelm::platform::fs::read_file_text(*session.real_user_dir / "settings.txt");
  if (!text || !kelm::util::is_valid_utf8(*text)) return {};
  return write_user_file(session.user_dir / "settings.txt", isolated_settings(*text));
}

}  // namespace

Result write_session_files(const SessionFiles& session) {
  if (auto written = write_layer_files(session); !written) return written;
  const fs::path mods = session.user_dir / "mod";
  const fs::path test_mod = mods / "test_mod";
  if (auto made = make_directories(mods); !made) return made;
  if (auto written = write_test_mod(session, test_mod); !written) return written;
  // The names are kept because the playset must enable exactly these descriptors, in this order.
  auto names = write_descriptors(session, mods, test_mod);
  if (!names) return std::unexpected(names.error());
  if (auto written = write_user_file(session.user_dir / "dlc_load.json", dlc_load(*names)); !written) return written;
  return write_settings(session);
}

}  // namespace kelm_runner::layout

/*
 * Builds the directory tree a session starts the game from, and removes it again. Preparation
 * validates the id and both paths, creates and locks the layer's own directory, mirrors the game
 * root into it, adds the start files and finally checks path lengths. The mirror measures the
 * longest relative path while it walks, and the length check depends on that number. From the
 * moment the directory exists a RuntimeLayer object owns it, so each later error return removes
 * the partial tree through the destructor.
 */
#include "kelm_runner/runtime/runtime_layer.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "kelm_runner/layout/classify_entry.h"
#include "kelm_runner/lib/game_contract.h"
#include "kelm_runner/lib/remove_tree.h"
#include "kelm_runner/lib/runtime_base.h"
#include "kelm/platform/fs/canonical.h"
#include "kelm/plugin/deployment/writable_path.h"
#include "kelm/plugin/store/package_file.h"
#include "kelm/util/ascii.h"
#include "kelm/util/utf8_validate.h"

namespace kelm_runner::runtime {
namespace {

namespace fs = std::filesystem;
using kelm::platform::fs::FsOp;
using kelm::platform::fs::IoError;
using layout::EntryTreatment;

template <typename T>
using Result = std::expected<T, IoError>;

IoError os_failure(FsOp op, const fs::path& path, int code) {
  return IoError::os(kelm::platform::fs::fs_error(op, path, code));
}

// The span borrows the text's storage and must not outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// UTF-16 units of a valid UTF-8 text: one per code point, two for those past U+FFFF.
std::size_t utf16_units(std::string_view utf8) {
  // Continuation bytes (10xxxxxx) add nothing, a lead byte adds one, and a lead byte from 0xF0
  // adds a second for the surrogate pair. The two bytes C3 A9 give 1, and the four bytes F0 9F 98
  // 80 give 2.
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

// The id becomes a directory name under the base. With no slash or dot allowed it stays a single
// component, and ".." cannot lead out of the base.
bool valid_run_id(std::string_view run_id) {
  return !run_id.empty() && std::all_of(run_id.begin(), run_id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

struct GameEntry {
  fs::path path;
  // Used for comparing and measuring only; file operations take the path, which keeps the original
  // bytes.
  std::string name;  // invalid UTF-8 replaced
  bool directory = false;
};

// The entries of a game directory, each examined without following links. A link anywhere in
// the game is refused: the layer would expose whatever it points to as the game's own.
Result<std::vector<GameEntry>> list_game_dir(const fs::path& dir) {
  std::vector<GameEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(os_failure(FsOp::Stat, it->path(), ec.value()));
    if (fs::is_symlink(status)) {
      return std::unexpected(IoError::other(fmt::format("source game entry cannot be linked: {}", it->path().string())));
    }
    entries.push_back({it->path(), kelm::util::to_lossy_utf8(it->path().filename().native()), fs::is_directory(status)});
  }
  // A failed open or increment also ends the loop, so this check tells a complete listing from one
  // that broke off.
  if (ec) return std::unexpected(os_failure(FsOp::Read, dir, ec.value()));
  return entries;
}

// The longest relative path in the tree at `dir`, whose own relative path is `own_length`
// units long; the whole tree is walked, links refused.
Result<std::size_t> tree_depth(const fs::path& dir, std::size_t own_length) {
  auto entries = list_game_dir(dir);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Starting from the directory's own length makes an empty directory count too. For "gfx" (3)
  // holding "fonts" (5) the length is 3 + 1 + 5 = 9, and a file "a.fnt" inside gives 9 + 1 + 5 =
  // 15.
  std::size_t deepest = own_length;
  for (const GameEntry& entry : *entries) {
    const std::size_t length = own_length + 1 + utf16_units(entry.name);
    deepest = std::max(deepest, length);
    if (!entry.directory) continue;
    auto below = tree_depth(entry.path, length);
    if (!below) return below;
    deepest = std::max(deepest, *below);
  }
  return deepest;
}

// An existing path is an error (EEXIST), unlike with create_directories; prepare relies on this to
// refuse a run id that is already in use.
Result<void> make_directory(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(os_failure(FsOp::Create, path, errno));
  return {};
}

// A link with an absolute target inside the canonical game root.
Result<void> link_entry(const fs::path& target, const fs::path& at) {
  if (::symlink(target.c_str(), at.c_str()) != 0) return std::unexpected(os_failure(FsOp::Create, at, errno));
  return {};
}

// A directory of the game's "gfx" is linked, anything else copied, into `into`.
Result<void> mirror_plainly(const GameEntry& entry, const fs::path& into) {
  const fs::path at = into / entry.path.filename();
  return entry.directory ? link_entry(entry.path, at) : kelm::plugin::store::copy_package_file(entry.path, at);
}

// The layer's "gfx" is a real directory, so that its "fonts" can be rebuilt without the game's
// "eu4-unicode" (the layer gets its own, empty one).
Result<void> fill_gfx(const fs::path& game_gfx, const fs::path& layer_gfx) {
  if (auto made = make_directory(layer_gfx); !made) return made;
  auto entries = list_game_dir(game_gfx);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const GameEntry& entry : *entries) {
    // Names are compared without regard to ASCII case, so "Fonts" is rebuilt as well, under the
    // lower-case name.
    if (!kelm::util::ascii_iequal(entry.name, "fonts")) {
      if (auto done = mirror_plainly(entry, layer_gfx); !done) return done;
      continue;
    }
    const fs::path layer_fonts = layer_gfx / "fonts";
    if (auto made = make_directory(layer_fonts); !made) return made;
    auto fonts = list_game_dir(entry.path);
    if (!fonts) return std::unexpected(std::move(fonts.error()));
    for (const GameEntry& font : *fonts) {
      // Skipped here, because a link with this name would lead anything written there into the
      // installation.
      if (kelm::util::ascii_iequal(font.name, "eu4-unicode")) continue;
      if (auto done = mirror_plainly(font, layer_fonts); !done) return done;
    }
  }
  return {};
}

// Mirrors the canonical game root into the layer root; returns the deepest relative length.
Result<std::size_t> mirror_game_root(const fs::path& game_root, const fs::path& layer_root) {
  auto entries = list_game_dir(game_root);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::size_t deepest = 0;
  for (const GameEntry& entry : *entries) {
    const fs::path at = layer_root / entry.path.filename();
    if (entry.directory && kelm::util::ascii_iequal(entry.name, "gfx")) {
      // The 3 is the length of "gfx". The walk covers the game's whole gfx tree and refuses a link
      // at any depth before the layer's gfx is created.
      auto depth = tree_depth(entry.path, 3);
      if (!depth) return depth;
      deepest = std::max(deepest, *depth);
      if (auto filled = fill_gfx(entry.path, layer_root / "gfx"); !filled) return std::unexpected(filled.error());
      continue;
    }
    // An entry that is left out is neither walked nor measured, so it cannot lengthen the path
    // budget.
    switch (layout::classify_entry(entry.name, entry.directory)) {
      case EntryTreatment::Copy: {
        deepest = std::max(deepest, utf16_units(entry.name));
        if (auto copied = kelm::plugin::store::copy_package_file(entry.path, at); !copied) {
          return std::unexpected(copied.error());
        }
        break;
      }
      case EntryTreatment::Link: {
        // Linking exposes the whole subtree, so it is walked first, both for its length and to
        // refuse links inside it.
        auto depth = tree_depth(entry.path, utf16_units(entry.name));
        if (!depth) return depth;
        deepest = std::max(deepest, *depth);
        if (auto linked = link_entry(entry.path, at); !linked) return std::unexpected(linked.error());
        break;
      }
      case EntryTreatment::LeaveOut:
        break;
    }
  }
  return deepest;
}

// The files the game needs to start from the layer without its launcher.
Result<void> add_start_files(const fs::path& layer_root) {
  std::error_code ec;
  const fs::path fonts = layer_root / fs::path(kUnicodeFontDir);
  // Parents that the mirror has already created are accepted here.
  fs::create_directories(fonts, ec);
  if (ec) return std::unexpected(os_failure(FsOp::Create, fonts, ec.value()));
  // The empty content makes this a zero-length file.
  if (auto written = kelm::plugin::store::replace_package_file(layer_root / kUserDirFile, {}); !written) {
    return written;
  }
  return kelm::plugin::store::replace_package_file(layer_root / kSteamAppIdFile, bytes_of(kSteamAppId));
}

}  // namespace

std::optional<std::string> path_budget_error(std::string_view root_text, std::size_t deepest_relative) {
  const std::string root = kelm::util::to_lossy_utf8(root_text);
  // The strict comparison leaves room for the separator between root and file. A root of 100 units
  // with a deepest path of 158 gives 258 and fits, as 259 with the separator; a deepest path of
  // 159 is refused.
  if (utf16_units(root) + deepest_relative < kGamePathLimit) return std::nullopt;
  return fmt::format(
      "runtime layer path {} is too long for the game's files (deepest relative {} chars); choose a shorter runtime base",
      root, deepest_relative);
}

std::optional<std::string> RuntimeLayer::budget_error(const RuntimeLayer& layer) {
  return path_budget_error(layer.root_.native(), layer.deepest_relative_);
}

Result<RuntimeLayer> RuntimeLayer::prepare(const fs::path& game_root, const fs::path& runtime_base,
                                           std::string_view run_id) {
  namespace deployment = kelm::plugin::deployment;
  if (!valid_run_id(run_id)) return std::unexpected(IoError::other("invalid runtime run id"));
  auto game = kelm::platform::fs::canonical_path(game_root);
  if (!game) return std::unexpected(IoError::os(std::move(game.error())));
  // Checked before the base is created, so that a base inside the game is refused without making
  // anything there.
  if (auto outside = deployment::ensure_outside_game(*game, runtime_base); !outside) {
    return std::unexpected(outside.error());
  }
  if (auto base_ready = ensure_private_runtime_base(runtime_base); !base_ready) {
    return std::unexpected(base_ready.error());
  }
  auto base = kelm::platform::fs::canonical_path(runtime_base);
  if (!base) return std::unexpected(IoError::os(std::move(base.error())));
  auto base_text = deployment::path_text(*base);
  if (!base_text) return std::unexpected(base_text.error());
  // Repeated on the canonical path, since a link among the base's parents can lead into the game
  // although the given text does not.
  if (auto outside = deployment::ensure_outside_game(*game, *base); !outside) return std::unexpected(outside.error());

  // A single new directory: two sessions never share a layer.
  const fs::path root = fs::path(*base_text) / run_id;
  if (auto made = make_directory(root); !made) return std::unexpected(made.error());
  // The object must not exist before mkdir has succeeded: otherwise a clash of run ids would
  // delete the other session's layer on the error return.
  RuntimeLayer layer(root);  // from here on, returning an error removes the layer again

  const fs::path marker = root / kRuntimeMarker;
  if (auto created = kelm::plugin::store::create_package_file(marker, bytes_of("1\n")); !created) {
    return std::unexpected(created.error());
  }
  // Locked before the mirroring starts, so the lock also covers the time in which the layer is
  // being filled.
  auto lock = kelm::platform::fs::FileLock::acquire(marker, kelm::platform::fs::LockMode::Exclusive);
  if (!lock) return std::unexpected(IoError::os(std::move(lock.error())));
  layer.marker_lock_ = std::move(*lock);

  auto deepest = mirror_game_root(*game, root);
  if (!deepest) return std::unexpected(deepest.error());
  layer.deepest_relative_ = *deepest;
  if (auto added = add_start_files(root); !added) return std::unexpected(added.error());
  // The length is known only after the mirror, so a layer that is too deep is built first and
  // removed by this return.
  if (auto message = budget_error(layer)) return std::unexpected(IoError::other(std::move(*message)));
  // The local is moved into the result and left with an empty root, so its destructor removes
  // nothing.
  return layer;
}

// An empty root marks an object that owns no layer. The lock is exchanged because a plainly
// moved-from optional would still hold a value.
RuntimeLayer::RuntimeLayer(RuntimeLayer&& other) noexcept
    : root_(std::exchange(other.root_, {})),
      deepest_relative_(other.deepest_relative_),
      marker_lock_(std::exchange(other.marker_lock_, std::nullopt)) {}

RuntimeLayer& RuntimeLayer::operator=(RuntimeLayer&& other) noexcept {
  if (this != &other) {
    // The layer held so far is removed before the other is taken over; without this its directory
    // would stay behind.
    release();
    root_ = std::exchange(other.root_, {});
    deepest_relative_ = other.deepest_relative_;
    marker_lock_ = std::exchange(other.marker_lock_, std::nullopt);
  }
  return *this;
}

void RuntimeLayer::release() {
  if (!root_.empty()) remove_tree(root_);
  // Clearing the root makes a second release do nothing.
  root_.clear();
  marker_lock_.reset();  // after the removal, so no sweep takes the layer half-removed
}

}  // namespace kelm_runner::runtime

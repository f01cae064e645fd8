#pragma once
// A runtime layer: a private, throw-away game directory under the runtime base from which one
// test session starts the game. It mirrors the installation's root (directories linked, root
// files copied, a few entries left out) and adds the files the game needs to start without
// its launcher. Releasing it removes it without ever following a link into the game.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/platform/fs/io_error.h"
#include "kelm/platform/fs/lock.h"

namespace kelm_runner::runtime {

// The game's own limit on the full path of its files, in UTF-16 units.
inline constexpr std::size_t kGamePathLimit = 259;

class RuntimeLayer {
 public:
  // Builds the layer `run_id` under `runtime_base` (created private when missing) for the game
  // at `game_root`. A failure after the layer's directory was created leaves no layer behind.
  static std::expected<RuntimeLayer, kelm::platform::fs::IoError> prepare(const std::filesystem::path& game_root,
                                                                         const std::filesystem::path& runtime_base,
                                                                         std::string_view run_id);

  // The budget message when the layer's deepest game file would exceed the game's path limit.
  static std::optional<std::string> budget_error(const RuntimeLayer& layer);

  RuntimeLayer(RuntimeLayer&& other) noexcept;
  RuntimeLayer& operator=(RuntimeLayer&& other) noexcept;
  RuntimeLayer(const RuntimeLayer&) = delete;
  RuntimeLayer& operator=(const RuntimeLayer&) = delete;
  ~RuntimeLayer() { release(); }

  const std::filesystem::path& root() const { return root_; }
  // The longest relative path the layer exposes, in UTF-16 units with one per separator.
  std::size_t deepest_relative() const { return deepest_relative_; }

 private:
  explicit RuntimeLayer(std::filesystem::path root) : root_(std::move(root)) {}
  void release();

  std::filesystem::path root_;
  std::size_t deepest_relative_ = 0;
  // Held for the layer's life so that a sweep by another run leaves the layer alone.
  std::optional<kelm::platform::fs::FileLock> marker_lock_;
};

// The budget rule on its own: none when the root's text and `deepest_relative` fit in the
// game's limit (root, one separator and the deepest path within 259 units), else the message.
std::optional<std::string> path_budget_error(std::string_view root_text, std::size_t deepest_relative);

}  // namespace kelm_runner::runtime

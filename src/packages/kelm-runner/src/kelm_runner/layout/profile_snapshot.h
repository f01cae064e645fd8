#pragma once
// The four files of the player's real user directory that the game may write to even when it
// is given another one, recorded before a session and put back after it.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelm_runner::layout {

// In ascending name order, the order in which they are restored.
inline constexpr std::array<std::string_view, 4> kProfileFiles = {"dlc_load.json", "game_data.json",
                                                                  "pdx_settings.txt", "settings.txt"};

class ProfileSnapshot {
 public:
  // None without a real user directory or when it is not an existing directory (links
  // followed). A file that cannot be read is recorded as absent.
  static std::optional<ProfileSnapshot> take(const std::optional<std::filesystem::path>& user_dir);

  // Puts back every file that changed: the recorded bytes written again, a file that was absent
  // removed. A file that cannot be put back only prints a warning on standard error. False when
  // any file had changed, whether or not putting it back succeeded.
  bool restore() const;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  explicit ProfileSnapshot(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::filesystem::path dir_;
  std::array<std::optional<std::string>, kProfileFiles.size()> files_;  // absent: none
};

// `restore` of an optional snapshot: true when there is none.
bool restore_profile(const std::optional<ProfileSnapshot>& snapshot);

}  // namespace kelm_runner::layout

/*
 * Works out per-user directories from environment variables, falling back to the account's home
 * directory. The XDG lookups for config, cache and data share one helper, and the kelm, game and
 * Steam paths are built on top of them. Paths are only composed here: nothing is created or
 * checked for existence. When no base can be found, most callers pass on an empty optional, the
 * config lookup returns an error, and the data lookup falls back to the temporary directory.
 */
#include "kelm/platform/dirs/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "kelm/util/utf8_validate.h"

namespace kelm::platform::dirs {
namespace {

// A relative value is treated like an unset one: with HOME=/home/u, XDG_CACHE_HOME=cache still
// gives /home/u/.cache.
std::optional<std::filesystem::path> xdg_base(const char* var, const char* fallback_below_home) {
  if (auto v = env_text(var); v && !v->empty()) {
    std::filesystem::path p(*v);
    // The XDG rules say relative values are invalid and must be ignored.
    if (p.is_absolute()) return p;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback_below_home;
}

}  // namespace

std::string DirsError::display() const { return "failed to get $HOME directory"; }

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  // Copied at once, because a later setenv may change or free the text getenv points to.
  std::string s(v);
  if (!util::is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<std::filesystem::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::filesystem::path(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system names no limit, so a fixed size stands in.
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd pw{};
  struct passwd* result = nullptr;
  // A user without an account entry gives return value 0 with a null result, so both are tested.
  // The strings in `pw` live in `buf`, which must outlive their use.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr) return std::nullopt;
  if (result->pw_dir == nullptr || *result->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(result->pw_dir);
}

std::optional<std::filesystem::path> user_config_base() { return xdg_base("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> user_cache_base() { return xdg_base("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> user_data_base() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

std::expected<std::filesystem::path, DirsError> kelm_config_dir() {
  if (auto v = env_text("KELM_CONFIG_DIR")) return std::filesystem::path(*v);
  auto base = user_config_base();
  if (!base) return std::unexpected(DirsError{});
  return *base / "kelm";
}

std::optional<std::filesystem::path> kelm_user_cache_dir() {
  auto base = user_cache_base();
  if (!base) return std::nullopt;
  return *base / "kelm";
}

std::filesystem::path kelm_data_dir() {
  if (auto v = env_text("KELM_DATA_DIR")) return std::filesystem::path(*v);
  if (auto base = user_data_base()) return *base / "kelm" / "data";
  std::error_code ec;
  // The error_code overload keeps this function from throwing when the temporary directory is
  // unusable.
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "kelm" / "data";
}

std::optional<std::filesystem::path> eu4_user_dir() {
  auto base = user_data_base();
  if (!base) return std::nullopt;
  return *base / "Paradox Interactive" / "Europa Universalis IV";
}

std::vector<std::filesystem::path> steam_root_candidates() {
  std::vector<std::filesystem::path> out;
  auto add = [&](std::filesystem::path p) {
    // The first occurrence keeps its rank. With XDG_DATA_HOME unset, <data base>/Steam and
    // ~/.local/share/Steam are the same path and are listed once.
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  };
  const auto home = home_dir();
  if (home) {
    add(*home / ".steam" / "steam");
    add(*home / ".steam" / "root");
  }
  if (auto data = user_data_base()) add(*data / "Steam");
  if (home) {
    add(*home / ".local" / "share" / "Steam");
    add(*home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
  }
  return out;
}

}  // namespace kelm::platform::dirs

/*
 * Checks names before they become part of a path, and folds backslashes to slashes.
 * normalize_package_path does the work for the other two entry points: it splits the text at
 * slashes and puts each component through is_safe_component, which ends with the device-name test.
 * The first bad component fails the whole text; nothing is repaired except the slashes.
 */
#include "kelm/plugin/manifest/package_path.h"

#include <algorithm>
#include <array>

#include "kelm/util/ascii.h"

namespace kelm::plugin::manifest {
namespace {

// Only the part before the first dot counts, in any letter case, because Windows reserves the name
// with an extension too: "nul.tar.gz" gives "NUL" and matches. "com10" does not, as the stem must
// have exactly four characters.
bool is_device_name(std::string_view component) {
  std::string stem(component.substr(0, component.find('.')));
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

bool is_safe_component(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  if (c.back() == ' ' || c.back() == '.') return false;
  for (const char ch : c) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7f || std::string_view("<>:\"|?*").find(ch) != std::string_view::npos) return false;
  }
  return !is_device_name(c);
}

}  // namespace

std::optional<std::string> normalize_package_path(std::string_view text) {
  if (text.empty() || std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  std::string out(text);
  // Must come before the root test and the split, or "\x" and "a\..\b" would get past them.
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.starts_with('/') || (out.size() > 1 && out[1] == ':')) return std::nullopt;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = out.find('/', start);
    const std::string_view component = std::string_view(out).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An ending slash leaves an empty last component, so "a/" fails in the same way as "a//b".
    if (!is_safe_component(component)) return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

std::expected<std::string, store::ImportError> safe_package_path(std::string_view text) {
  auto normal = normalize_package_path(text);
  if (!normal) return std::unexpected(store::ImportError::unsafe_path(std::string(text)));
  return std::move(*normal);
}

bool is_safe_plugin_id(std::string_view id) {
  if (id.empty() || id.size() > 256 || id.front() == '.' || id.back() == '.') return false;
  const bool allowed = std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
  // The character set still allows "con" or "nul.1"; the path rule is what turns those down.
  return allowed && normalize_package_path(id).has_value();
}

}  // namespace kelm::plugin::manifest

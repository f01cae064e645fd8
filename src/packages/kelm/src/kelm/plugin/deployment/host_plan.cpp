/*
 * Decides whether a host plan is acceptable, working on text alone without touching the file
 * system. Validation checks the plan's own fields, then walks the plug-ins in load order, carrying
 * the ids, DLL names and phase seen so far, and stops at the first failure. Paths may use either
 * slash; each check first converts them to backslashes, and the plan itself is left unchanged.
 */
#include "kelm/plugin/deployment/host_plan.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelm/util/ascii.h"
#include "kelm/util/unicode_case.h"

namespace kelm::plugin::deployment {
namespace {

using manifest::Phase;

constexpr std::size_t kMaxIdBytes = 256;
constexpr std::uint64_t kMaxPollTimeoutMs = 120000;
constexpr std::array<std::string_view, 4> kDirRoles = {"log", "data", "cache", "plugin"};
constexpr std::array<std::string_view, 5> kStatusStates = {"active", "inactive", "failed", "refused", "unknown"};

std::string backslashed(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '/', '\\');
  return out;
}

// Empty pieces are kept: "C:\x\" gives "C:", "x" and "". The views point into the caller's text,
// which must outlive them.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    const auto cut = text.find('\\');
    out.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return out;
    text.remove_prefix(cut + 1);
  }
}

// The backslash is required, so "C:x", which is relative to the drive's current directory, does
// not pass.
bool is_drive_path(std::string_view text) {
  return text.size() >= 3 && util::ascii_lower(text[0]) >= 'a' && util::ascii_lower(text[0]) <= 'z' && text[1] == ':' && text[2] == '\\';
}

bool is_unc_path(std::string_view text) {
  if (!text.starts_with("\\\\")) return false;
  const auto rest = pieces(text.substr(2));
  // Empty pieces don't count, so "\\server\" is refused for want of a share.
  return std::ranges::count_if(rest, [](std::string_view piece) { return !piece.empty(); }) >= 2;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The length is counted in bytes, so a name in non-ASCII UTF-8 reaches the limit with fewer
// characters.
bool valid_name(std::string_view text, std::size_t max_bytes) {
  return !text.empty() && text.size() <= max_bytes && !has_nul(text);
}

bool is_sha256_text(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
    const char l = util::ascii_lower(c);
    return (l >= '0' && l <= '9') || (l >= 'a' && l <= 'f');
  });
}

bool is_json_object_text(const std::string& text) {
  // With exceptions turned off, malformed text yields a discarded value instead of throwing.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  return !value.is_discarded() && value.is_object();
}

// Steps 2 to 11 of a plug-in's checks; `earlier` holds the ids and DLL names seen before it.
bool valid_entry(const HostPlugin& plugin, Phase previous, const std::set<std::string>& ids,
                 const std::set<std::string>& dll_names) {
  if (!valid_name(plugin.id, kMaxIdBytes) || !valid_name(plugin.version, SIZE_MAX)) return false;
  if (ids.contains(plugin.id)) return false;
  const std::string lowered = util::unicode_lowercase(backslashed(plugin.path));
  if (!is_safe_windows_path(plugin.path) || lowered.size() < 4 || !lowered.ends_with(".dll")) return false;
  // "C:\a\Patch.dll" and "D:/b/PATCH.DLL" both reduce to "patch.dll" and clash, although their
  // directories differ.
  if (dll_names.contains(plugin.dll_name())) return false;
  // Phases may repeat but not go back. The comparison relies on the order in which Phase declares
  // its values.
  if (plugin.phase == Phase::ProcessAttach || plugin.phase < previous) return false;
  // An empty optional compares unequal to 1, so a native plug-in without an ABI version is refused
  // too.
  if (plugin.kind == manifest::Kind::Native && plugin.abi_major != 1u) return false;
  if (!is_sha256_text(plugin.sha256) || !is_json_object_text(plugin.config_json)) return false;
  return std::ranges::all_of(plugin.dirs, [](const auto& dir) {
    return std::ranges::find(kDirRoles, dir.first) != kDirRoles.end() && is_safe_windows_path(dir.second);
  });
}

// Reads the optional without a test; the caller must have checked that a status is present.
bool valid_status_rule(const HostPlugin& plugin) {
  const StatusRule& rule = *plugin.status;
  if (plugin.kind != manifest::Kind::Legacy) return false;
  if (rule.export_name.empty() || has_nul(rule.export_name) ||
      !std::ranges::all_of(rule.export_name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return false;
  }
  // The timeout and the pending list are checked for polling alone; in other modes their contents
  // are not looked at.
  if (rule.mode != manifest::StatusMode::Poll) return true;
  return rule.timeout_ms >= 1 && rule.timeout_ms <= kMaxPollTimeoutMs && !rule.pending.empty();
}

bool valid_status_mapping(const StatusRule& rule) {
  std::set<std::int32_t> values;
  return std::ranges::all_of(rule.values, [&](const StatusValue& value) {
    // The insertion fails for a number already seen, so one value can't map to two states. An
    // empty mapping passes.
    return values.insert(value.value).second && std::ranges::find(kStatusStates, value.state) != kStatusStates.end();
  });
}

}  // namespace

std::string HostPlugin::dll_name() const {
  const std::string lowered = util::unicode_lowercase(backslashed(path));
  const auto cut = lowered.rfind('\\');
  return cut == std::string::npos ? lowered : lowered.substr(cut + 1);
}

bool is_safe_windows_path(std::string_view text) {
  if (text.empty() || has_nul(text)) return false;
  const std::string converted = backslashed(text);
  if (!is_drive_path(converted) && !is_unc_path(converted)) return false;
  // This also refuses device forms such as "\\?\C:\x", which would otherwise count as a UNC path
  // because "?" and "C:" are two non-empty pieces.
  return std::ranges::none_of(pieces(converted),
                              [](std::string_view piece) { return piece == ".." || piece == "." || piece == "?"; });
}

std::expected<void, std::string> HostPlan::validate() const {
  if (format != 1 || !valid_name(run_id, kMaxIdBytes) || !is_safe_windows_path(events)) {
    return std::unexpected(std::string("invalid host plan format, run identity or events path"));
  }
  // The lowest phase the first plug-in may have.
  Phase previous = Phase::Entry;
  std::set<std::string> ids;
  std::set<std::string> dll_names;
  for (const HostPlugin& plugin : plugins) {
    if (!valid_entry(plugin, previous, ids, dll_names)) {
      return std::unexpected(fmt::format("{}: invalid host plan entry", plugin.id));
    }
    if (plugin.status && !valid_status_rule(plugin)) {
      return std::unexpected(fmt::format("{}: invalid host status rule", plugin.id));
    }
    if (plugin.status && !valid_status_mapping(*plugin.status)) {
      return std::unexpected(fmt::format("{}: invalid host status mapping", plugin.id));
    }
    // Recorded only after the checks, or the plug-in would clash with its own id and DLL name.
    ids.insert(plugin.id);
    dll_names.insert(plugin.dll_name());
    previous = plugin.phase;
  }
  return {};
}

}  // namespace kelm::plugin::deployment

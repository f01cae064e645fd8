/*
 * Derives the session's texts purely in memory, without touching a file. The settings are
 * rewritten line by line: a line is split into indentation, key and value, and is either replaced
 * or copied with its original bytes. The playset is built as JSON, and the command text is the
 * bundle's own with an optional first line.
 */
#include "kelm_runner/layout/session_texts.h"

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "kelm/util/white_space.h"

namespace kelm_runner::layout {
namespace {

constexpr std::array<std::string_view, 5> kVolumeKeys = {"music_volume", "master_volume", "ambient_volume",
                                                        "sound_fx_volume", "dev_master_volume"};

// The leading white space of a line; all of it when the line holds nothing else.
std::string_view indentation_of(std::string_view line) {
  const std::string_view body = kelm::util::trim_unicode_white_space(line);
  // Handled apart because an empty trimmed view need not point into `line`, which the pointer
  // subtraction below relies on.
  if (body.empty()) return line;
  return line.substr(0, static_cast<std::size_t>(body.data() - line.data()));
}

// The replacement of one settings line, or none when it stays as it is.
std::optional<std::string> adjusted_line(std::string_view line) {
  const std::string_view indent = indentation_of(line);
  const std::string_view body = line.substr(indent.size());
  const auto eq = body.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Trimmed so that "fullScreen = yes" is recognised too.
  const std::string_view key = kelm::util::trim_unicode_white_space(body.substr(0, eq));
  if (key == "fullScreen") return std::string(indent) + "fullScreen=no\n";
  if (key == "borderless") return std::string(indent) + "borderless=no\n";
  // "\tmusic_volume=50\r\n" becomes "\tmusic_volume=0.000000\n": the indentation stays, while the
  // old value and line ending are replaced.
  if (std::ranges::find(kVolumeKeys, key) != kVolumeKeys.end()) {
    return std::string(indent) + std::string(key) + "=0.000000\n";
  }
  return std::nullopt;
}

}  // namespace

std::string command_file(const kelm_test::compile::Bundle& bundle, bool ai_off) {
  const auto found = bundle.files.find("commands.txt");
  const std::string content = found == bundle.files.end() ? std::string() : found->second;
  return ai_off ? "ai\n" + content : content;
}

std::string isolated_settings(std::string_view text) {
  std::string out;
  // One byte more for the line feed that may be added at the end.
  out.reserve(text.size() + 1);
  while (!text.empty()) {
    const auto end = text.find('\n');
    // The length includes the line feed, so an unchanged line keeps its ending: "a=1\nb" gives 4,
    // then 1.
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(0, length);
    text.remove_prefix(length);
    if (auto replaced = adjusted_line(line)) out += *replaced;
    else out += line;
  }
  // Empty input therefore yields a single line feed.
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

std::string dlc_load(const std::vector<std::string>& descriptor_names) {
  // The ordered type keeps insertion order; the plain one would sort "disabled_dlcs" before
  // "enabled_mods".
  nlohmann::ordered_json playset = nlohmann::ordered_json::object();
  playset["enabled_mods"] = nlohmann::ordered_json::array();
  for (const auto& name : descriptor_names) playset["enabled_mods"].push_back("mod/" + name);
  playset["disabled_dlcs"] = nlohmann::ordered_json::array();
  return playset.dump();
}

}  // namespace kelm_runner::layout

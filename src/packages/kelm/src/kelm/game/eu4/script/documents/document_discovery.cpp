/*
 * Turns a list of game paths into the sorted list of text documents to load. Each path is first
 * tested on its text alone: top folder, skipped names, then the family that its extension gives.
 * Only the paths that pass cost a file system query under the root, and no file is opened. The
 * closing sort fixes the order in which the loader later reports its results.
 */
#include "kelm/game/eu4/script/documents/document_discovery.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "kelm/game/eu4/script/path_order.h"
#include "kelm/util/ascii.h"

namespace kelm::game::eu4::script::documents {
namespace {

using util::ascii_lowercase;
constexpr auto equals_ignore_ascii_case = util::ascii_iequal;

// Files of the launcher, the build and the store that sit among content but are not content;
// compared in lower case.
constexpr std::array<std::string_view, 10> kSkippedFileNames = {
    "steam.txt",        "\xE6\x8F\x8F\xE8\xBF\xB0.txt",  // 描述.txt
    "eu4_rev.txt",      "eu4_branch.txt",
    "clausewitz_rev.txt", "clausewitz_branch.txt",
    "checksum_manifest.txt", "thirdpartylicenses.txt",
    "settings-layout.json",  "launcher-settings.json",
};

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_clausewitz_defines_path(std::string_view relative_path) {
  if (equals_ignore_ascii_case(relative_path, "common/defines.lua")) return true;
  // "common/defines/" followed by at least one more (non-empty) component.
  constexpr std::string_view kPrefix = "common/defines/";
  // The strict size test rejects the bare 15-character prefix, so "common/defines/" fails and
  // "common/defines/a.lua" passes. The extension is not looked at here; classify_document_family
  // calls this only for names ending in lua.
  return relative_path.size() > kPrefix.size() && equals_ignore_ascii_case(relative_path.substr(0, kPrefix.size()), kPrefix);
}

std::optional<DocumentFamily> classify_document_family(std::string_view relative_path) {
  const std::string_view name = last_component(relative_path);
  const std::size_t dot = name.rfind('.');
  // Three shapes count as having no extension: "readme" (no dot), ".txt" (only a leading dot) and
  // "a." (nothing after the dot). Because the last dot decides, "a.b.txt" is a txt file.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  const std::string extension = ascii_lowercase(name.substr(dot + 1));
  if (extension == "txt" || extension == "gui" || extension == "gfx" || extension == "mod" || extension == "asset") {
    return DocumentFamily::Clausewitz;
  }
  if (extension == "lua") {
    return is_clausewitz_defines_path(relative_path) ? std::optional(DocumentFamily::Clausewitz) : std::nullopt;
  }
  if (extension == "yml" || extension == "yaml") return DocumentFamily::Localisation;
  if (extension == "csv") return DocumentFamily::Csv;
  if (extension == "json") return DocumentFamily::Json;
  return std::nullopt;
}

std::vector<DiscoveredDocument> discover_text_documents_from_paths(const std::filesystem::path& root,
                                                                   std::span<const model::game_path::GamePathBuf> game_paths) {
  std::vector<DiscoveredDocument> out;
  for (const auto& game_path : game_paths) {
    const std::string_view text = game_path.as_str();
    // Without a slash, find gives npos and `first` is the whole text, so has_more is false and the
    // folder rule cannot match a file at the root. Unlike the name and extension tests, this
    // comparison respects case.
    const std::string_view first = text.substr(0, text.find('/'));
    const bool has_more = first.size() < text.size();
    if (has_more && (first == "dlc_metadata" || first == "hints")) continue;
    const std::string lower_name = ascii_lowercase(last_component(text));
    if (std::ranges::find(kSkippedFileNames, lower_name) != kSkippedFileNames.end()) continue;
    const auto family = classify_document_family(text);
    if (!family) continue;
    std::filesystem::path physical = game_path.as_path().to_physical(root);
    std::error_code ec;
    // The error_code overload reports a failed query as false instead of throwing, so a missing or
    // unreachable file is left out and the rest of the list still loads.
    if (!std::filesystem::is_regular_file(physical, ec)) continue;
    out.push_back({std::move(physical), std::string(text), *family});
  }
  // Paths that compare equal keep their input order, and repeated paths are not merged.
  std::ranges::stable_sort(out, [](const DiscoveredDocument& a, const DiscoveredDocument& b) {
    return path_components_less(a.relative_path, b.relative_path);
  });
  return out;
}

}  // namespace kelm::game::eu4::script::documents

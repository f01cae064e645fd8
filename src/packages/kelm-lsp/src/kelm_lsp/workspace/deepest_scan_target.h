#pragma once
// Which scan target a file belongs to when roots nest.

#include "kelm_lsp/server/server_state.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kelm_lsp {

// Among the targets whose root is a component-wise prefix of `path`, the one with the most
// components; the earlier one on a tie; none when no root holds the path.
std::optional<ScanTarget> deepest_scan_target(std::span<const ScanTarget> targets, const std::filesystem::path& path);

// The mod id of the target's files: "__lsp_{role}__{root}", or "__lsp_{role}__#{position}"
// when the root is not UTF-8; `position` counts the whole target list from 0.
std::string scan_target_label(const ScanTarget& target, std::size_t position);

// A text with every target label in it told as "the game at {root}" or "the mod at {root}", for
// the editor's user, who never sees the labels themselves.
std::string readable_target_labels(std::string text);

}  // namespace kelm_lsp

#pragma once
// Paths and messages from the game, a mod or the operating system as the browser shows them:
// without the Windows verbatim prefix `\\?\`, which says nothing to the user.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelm_cli::tui::browser::render {

// The path's text without a leading `\\?\`.
std::string path_display(const std::filesystem::path& path);

// The text with every `\\?\` removed.
std::string message_display(std::string_view text);

// The text cut to at most `width` cells from the left, "…" standing for what was cut: the end of
// a path says most about it.
std::string shortened_from_left(std::string_view text, std::size_t width);

}  // namespace kelm_cli::tui::browser::render

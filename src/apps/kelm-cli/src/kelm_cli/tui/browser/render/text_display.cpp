#include "kelm_cli/tui/browser/render/text_display.h"

namespace kelm_cli::tui::browser::render {
namespace {

constexpr std::string_view kVerbatimPrefix = R"(\\?\)";

}  // namespace

std::string path_display(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.starts_with(kVerbatimPrefix)) text.erase(0, kVerbatimPrefix.size());
  return text;
}

std::string message_display(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t at = text.find(kVerbatimPrefix);
    out.append(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + kVerbatimPrefix.size());
  }
  return out;
}

}  // namespace kelm_cli::tui::browser::render

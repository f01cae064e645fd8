/*
 * Swaps scope names, compared without regard to ASCII case, in two spellings: a whole token gets
 * the script form, the head of a bracketed reference the text form. `token_needs_rebinding` runs
 * both rewrites and compares the results with the input.
 */
#include "kelm/game/eu4/gui/context/scope_tokens.h"

#include "kelm/util/ascii.h"

namespace kelm::game::eu4::gui::context {

std::optional<std::string> rebound_bracket_head(const std::optional<std::string>& root, std::string_view segment) {
  if (util::ascii_iequal(segment, "FROM")) return std::string("Root");
  if (util::ascii_iequal(segment, "ROOT") && root) return *root;
  return std::nullopt;
}

std::string rebind_token(const std::optional<std::string>& root, std::string_view token) {
  if (util::ascii_iequal(token, "FROM")) return "ROOT";
  if (util::ascii_iequal(token, "ROOT") && root) return "event_target:" + *root;
  return std::string(token);
}

std::string rebind_text(const std::optional<std::string>& root, std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find('[', at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open + 1 - at));
    // Without a `.` or `]` the segment runs to the end of the text, and `min` keeps `end` a valid
    // offset. `[From.GetName]` has the segment `From` and comes out as `[Root.GetName]`.
    const std::size_t end = std::min(text.find_first_of(".]", open + 1), text.size());
    const std::string_view segment = text.substr(open + 1, end - open - 1);
    const auto head = rebound_bracket_head(root, segment);
    out.append(head ? std::string_view(*head) : segment);
    // Scanning resumes at the `.` or `]`, so an inserted name is not scanned again.
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

bool token_needs_rebinding(const std::optional<std::string>& root, std::string_view token) {
  return rebind_token(root, token) != token || rebind_text(root, token) != token;
}

}  // namespace kelm::game::eu4::gui::context

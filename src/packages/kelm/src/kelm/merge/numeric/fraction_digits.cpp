/*
 * Puts back trailing zeros that were recorded per key path and canonical text. A rule looks each
 * number up while the shared number walk rebuilds the blocks that change.
 */
#include "kelm/merge/numeric/fraction_digits.h"

#include <string_view>

#include "kelm/merge/numeric/number_walk.h"

namespace kelm::merge::numeric {

void restore_fraction_digits(const FractionDigitTable& table, std::span<const std::string> prefix,
                             std::vector<game::eu4::script::parser::AstStatement>& statements) {
  if (table.empty()) return;
  std::vector<std::string> path(prefix.begin(), prefix.end());
  // Captures the vector the walk pushes keys on, so the number's own key can be added for the
  // lookup without copying the path.
  auto rule = [&](const std::vector<std::string>& /*same as path*/, std::string_view key,
                  std::string_view text) -> std::optional<std::string> {
    path.emplace_back(key);
    const auto by_path = table.find(path);
    path.pop_back();
    if (by_path == table.end()) return std::nullopt;
    const auto width = by_path->second.find(text);
    const unsigned shown = fraction_width(text);
    // Numbers only ever grow: with a recorded width of 2, 1.5 becomes 1.50, while 1.25 stays.
    if (width == by_path->second.end() || width->second <= shown) return std::nullopt;
    std::string out(text);
    if (text.find('.') == std::string_view::npos) out += '.';
    out.append(width->second - shown, '0');
    return out;
  };
  rewrite_numbers_in_place(statements, path, rule);
}

}  // namespace kelm::merge::numeric

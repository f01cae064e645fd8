#pragma once
// The page that shows a semantic graph: inline style and script, nothing loaded from elsewhere.
// "__FAMILY__" stands for the escaped family id (in the title and the left column), "__JSON__"
// for the embedded data, "__LINKS__" for the links to the family's other pages (a JSON object).

#include <string_view>

namespace kelm::graph::semantic {

inline constexpr std::string_view kFamilyPlaceholder = "__FAMILY__";
inline constexpr std::string_view kJsonPlaceholder = "__JSON__";
inline constexpr std::string_view kLinksPlaceholder = "__LINKS__";

std::string_view semantic_page_template();

}  // namespace kelm::graph::semantic

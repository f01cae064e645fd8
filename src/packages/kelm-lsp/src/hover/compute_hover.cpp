#include "hover/compute_hover.h"

namespace kelm_lsp {

// Stub until the hover request lands.
std::optional<HoverAnswer> compute_hover(const HoverInputs&) { return std::nullopt; }

}  // namespace kelm_lsp

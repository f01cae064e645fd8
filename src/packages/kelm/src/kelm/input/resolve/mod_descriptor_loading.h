#pragma once
// Reading a resolved mod's descriptor.mod: a bad replace_path stops the input stage, any other
// problem is kept on the mod and reported later.

#include <expected>

#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/playset/resolved_mod.h"

namespace kelm::input::resolve {

std::expected<void, InputResolveError> load_mod_descriptor(ResolvedMod& mod);

}  // namespace kelm::input::resolve

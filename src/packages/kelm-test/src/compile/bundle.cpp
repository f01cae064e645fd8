/*
 * Builds case log prefixes: marker "M" with index 3 gives "M c3".
 */
#include "compile/bundle.h"

#include <fmt/format.h>

namespace kelm_test::compile {

std::string Bundle::case_prefix(std::uint64_t case_index) const { return fmt::format("{} c{}", marker_prefix, case_index); }

}  // namespace kelm_test::compile

#pragma once
// Checks shared by the project file's source repairs and culture entries.

#include <string_view>

namespace kelm::project::repairs {

// Not empty and without white space at either end.
bool is_contributor_identity(std::string_view mod);

// Exactly 64 characters of 0-9 and a-f.
bool is_sha256_text(std::string_view text);

}  // namespace kelm::project::repairs

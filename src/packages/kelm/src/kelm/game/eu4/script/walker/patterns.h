#pragma once
// The text patterns of the walker, each compiled once per process: parameters written between
// dollars and the scope aliases as whole words (the shared script reference patterns), optional
// blocks "[[name]" and default fallbacks "$name|". Matches are found left to right without
// overlap; every result is a view into the scanned text. Texts that cannot hold a match are
// turned away before any pattern runs.

#include <string_view>
#include <vector>

namespace kelm::game::eu4::script::walker {

// Names of "$name$" (pattern \$([A-Za-z_][A-Za-z0-9_]*)\$), appended in order.
void find_parameter_names(std::string_view text, std::vector<std::string_view>& out);

// Each whole-word ROOT, FROM, THIS or PREV (pattern \b(ROOT|FROM|THIS|PREV)\b, Unicode word
// boundaries), appended in order.
void find_alias_words(std::string_view text, std::vector<std::string_view>& out);

// Names of optional blocks (pattern \[\[\s*([A-Za-z_][A-Za-z0-9_]*)\s*\]), appended in order.
void find_optional_block_names(std::string_view text, std::vector<std::string_view>& out);

// Names of default fallbacks (pattern \$([A-Za-z_][A-Za-z0-9_]*)\s*\|), appended in order.
void find_default_fallback_names(std::string_view text, std::vector<std::string_view>& out);

}  // namespace kelm::game::eu4::script::walker

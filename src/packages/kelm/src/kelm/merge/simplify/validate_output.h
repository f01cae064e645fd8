#pragma once
// Where a simplified copy may go: never inside a read-only input (a mod or the game) nor around
// one, judged on canonical paths so that links and new directories cannot hide an overlap.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelm::merge::simplify {

// The output made absolute and resolved through its longest existing ancestor (the missing
// components appended again); an error text when that fails.
std::expected<std::filesystem::path, std::string> resolve_simplify_output(const std::filesystem::path& output);

// Refuses an output inside `root` or containing it, component by component ("mod-clean" is not
// inside "mod"). `label` names the input in the messages.
std::expected<void, std::string> validate_simplify_output(std::string_view label, const std::filesystem::path& root,
                                                          const std::filesystem::path& output);

}  // namespace kelm::merge::simplify

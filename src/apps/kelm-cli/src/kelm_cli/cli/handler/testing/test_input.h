#pragma once
// The test command's input: PATH resolved into a mod root, its name and files, and the plan of
// the cases selected there, with every finding on the way.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/diagnostic/diagnostic.h"
#include "kelm_test/plan/expand.h"
#include "kelm_test/plan/group.h"

namespace kelm_cli::cli::handler::testing {

struct SelectionSettings {
  std::optional<std::string> keyword;  // -k
  std::optional<std::string> marks;    // -m
  kelm_test::plan::IgnoredMode ignored = kelm_test::plan::IgnoredMode::exclude;
};

struct TestInput {
  std::filesystem::path source_root;  // canonical
  std::string mod_name;
  kelm_test::plan::Plan plan;
  std::vector<kelm_test::diagnostic::Diagnostic> diagnostics;  // collection, then expansion or lint
};

// PATH is a mod directory, its events directory, an event ".txt" file, or such a file followed
// by "::EVENT" or "::EVENT::NAME". No component of it may be a link. Nothing is written.
std::expected<TestInput, std::string> prepare_test_input(const std::filesystem::path& path,
                                                         const SelectionSettings& selection, bool isolate,
                                                         bool runner_shares_sessions);

// The mod root of an event file: the parent of the nearest directory named "events" among the
// file's directory and its ancestors, else the file's directory.
std::filesystem::path find_events_ancestor(const std::filesystem::path& file);

// The name in root/descriptor.mod, unless it is blank or holds "::"; else the root's final name,
// or "mod".
std::string test_mod_name(const std::filesystem::path& root);

}  // namespace kelm_cli::cli::handler::testing

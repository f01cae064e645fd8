#pragma once
// A compiled session on disk: its generated files and bundle.json in a directory of its own, and
// the mods the tested mod depends on, as the launcher knows them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm_test/compile/bundle.h"

namespace kelm_cli::cli::handler::testing {

enum class ExistingFile { refuse, truncate };

// Writes all of `text` to `path` (mode 0666 before the umask), created new or, with
// `truncate`, emptied first.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view text,
                                                  ExistingFile existing);

// "session_0001" for the session of index 0: the index plus 1, at least four digits.
std::string session_dir_name(std::uint64_t session_index);
// "rerun_0001" for the isolated rerun session of index 0.
std::string rerun_dir_name(std::uint64_t session_index);

// Creates `session_dir` (its parent must exist, it must not), writes every generated file as a
// new file, then bundle.json with "source_root"; returns bundle.json's path. A file path that is
// not a plain relative path is refused before anything is created for it.
std::expected<std::filesystem::path, std::string> write_session_bundle(const kelm_test::compile::Bundle& bundle,
                                                                       const std::filesystem::path& source_root,
                                                                       const std::filesystem::path& session_dir);

struct SourceDependencies {
  std::vector<std::pair<std::string, std::filesystem::path>> found;  // a mod after those it needs
  std::vector<std::string> missing;                                  // in the order first met
};

// The dependencies in mod_dir/descriptor.mod, looked up among the launcher files in
// user_dir/"mod". Never fails: what cannot be read shrinks the result.
SourceDependencies resolve_source_dependencies(const std::filesystem::path& mod_dir,
                                               const std::optional<std::filesystem::path>& user_dir);

// Walks `names` depth first: each dependency's own dependencies before it, a name met again
// skipped (which cuts cycles).
void walk_dependencies(const std::vector<std::string>& names,
                       const std::map<std::string, std::filesystem::path>& launcher_mods,
                       std::set<std::string>& visited, std::set<std::string>& added, SourceDependencies& result);

}  // namespace kelm_cli::cli::handler::testing

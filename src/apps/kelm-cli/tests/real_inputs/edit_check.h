// The "no edit is lost" check of the real-input merge tests: every merged unit that two or more
// mods change keeps each mod's edits, and every difference it accepts is one the merge report
// names (a listed conflict, a fallback to the playset's winner, a computed value, joined
// conditions or a kept removal).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelm_cli::testing::real_inputs {

// The definitions the report names, by output path; a path in `whole_files` fell back whole.
struct ReportNames {
  std::map<std::string, std::set<std::string>> definitions;
  std::set<std::string> whole_files;
};
ReportNames report_names(const nlohmann::json& report);

// What the check compared, printed by the test so that a check that silently compares nothing shows.
struct EditCheckCounts {
  std::size_t units = 0;
  std::size_t definitions = 0;        // definitions some mod changes
  std::size_t repeated_keys = 0;      // of them, keys written more than once, compared as ordered lists
  std::size_t one_version = 0;        // every changer wrote the same version
  std::size_t combined = 0;           // changers wrote different versions
  std::size_t removals = 0;           // a mod's file leaves out a definition of the base file it replaces
  std::size_t as_playset_loads = 0;   // a module's copies side by side, as the playset loads them
  std::size_t named_differences = 0;  // differences accepted because the report names them
  std::string summary() const;
};

// The lost edits of one unit of `kelm merge --review-json`, whose output lies below `out`.
std::vector<std::string> lost_edits(const nlohmann::json& unit, const std::filesystem::path& out,
                                    const ReportNames& named, EditCheckCounts& counts);

}  // namespace kelm_cli::testing::real_inputs

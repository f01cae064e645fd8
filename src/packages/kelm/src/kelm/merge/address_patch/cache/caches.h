#pragma once
// The on-disk diff cache ("diffs": a mod's patches against a baseline) and merge-base cache
// ("dag-base": the statements a patch list produced), shared by merge units on worker threads
// and by concurrent runs. Reads never fail: a missing, damaged or foreign entry is a miss.
// Writes replace the entry atomically, so readers see whole entries only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/platform/cache_store/cache_error.h"

namespace kelm::merge::address_patch::cache {

// The current generation directory of each cache under the cache root. A directory that cannot
// be created is logged as a warning and returned all the same: writes try again, reads miss.
std::filesystem::path open_dag_base_cache();
std::filesystem::path open_diff_cache();

std::optional<std::vector<game::eu4::script::parser::AstStatement>> read_dag_base(
    const std::filesystem::path& directory, std::string_view deps_hash, std::string_view file_path,
    std::string_view kelm_version, std::string_view game_version);
std::optional<std::vector<patch::ClausewitzPatch>> read_mod_diff(const std::filesystem::path& directory,
                                                                 std::string_view target_path,
                                                                 std::string_view mod_hash,
                                                                 std::string_view vanilla_hash,
                                                                 std::string_view kelm_version,
                                                                 std::string_view game_version);

std::expected<void, platform::cache_store::CacheError> write_dag_base(
    const std::filesystem::path& directory, std::string_view deps_hash, std::string_view file_path,
    std::string_view kelm_version, std::string_view game_version,
    const std::vector<game::eu4::script::parser::AstStatement>& statements);
std::expected<void, platform::cache_store::CacheError> write_mod_diff(
    const std::filesystem::path& directory, std::string_view target_path, std::string_view mod_hash,
    std::string_view vanilla_hash, std::string_view kelm_version, std::string_view game_version,
    const std::vector<patch::ClausewitzPatch>& patches);

// Process-wide hit and miss counts; every read adds one to exactly one of its cache's two.
struct CacheCounters {
  std::uint64_t mod_diff_hits = 0;
  std::uint64_t mod_diff_misses = 0;
  std::uint64_t dag_base_hits = 0;
  std::uint64_t dag_base_misses = 0;
  friend bool operator==(const CacheCounters&, const CacheCounters&) = default;
};
void reset_cache_counters();
CacheCounters read_cache_counters();

}  // namespace kelm::merge::address_patch::cache

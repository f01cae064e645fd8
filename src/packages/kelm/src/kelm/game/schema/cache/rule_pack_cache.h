#pragma once
// Obtaining a rule pack: decoding an embedded pack, or compiling a rule directory, optionally
// through a cache of compiled packs keyed by the directory's content identifier.

#include "kelm/game/schema/error.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/game/schema/source/rule_source.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace kelm::game::schema::cache {

enum class RulePackOrigin : std::uint8_t { Embedded = 0, CacheHit = 1, CompiledFromSource = 2 };

struct LoadedRulePack {
  using Duration = std::chrono::nanoseconds;
  std::optional<std::filesystem::path> cache_path;
  std::optional<Duration> hash_time;
  std::optional<Duration> cache_time;
  std::optional<Duration> compile_time;
  Duration total_time{};
  std::shared_ptr<const query::CwtQuery> query;
  source::CwtSchemaId source_id;
  RulePackOrigin origin = RulePackOrigin::Embedded;
};

inline constexpr std::string_view kRulePackCacheVersion = "0.0.21";

std::expected<LoadedRulePack, CwtLoadError> load_embedded_rule_pack(std::span<const std::uint8_t> bytes);

std::expected<LoadedRulePack, CwtLoadError> load_or_compile_rule_pack(
    const std::filesystem::path& rule_dir, const std::optional<std::filesystem::path>& cache_dir);

// "rules-src-{id}.bin" under the versioned namespace directory of `cache_dir`.
std::filesystem::path rule_pack_cache_file(const std::filesystem::path& cache_dir, const source::CwtSchemaId& id);

}  // namespace kelm::game::schema::cache

/*
 * Delivers a rule pack ready for queries, either decoded from bytes in memory or built from a rule
 * directory with a disk cache in between. For a directory, an id is computed first and names the
 * cache file; a miss leads to compiling and an attempt to store the result. Trouble with the cache
 * costs time but is not returned as an error, unlike a failure to compute the id or load the
 * schema. Both ways end in finish, which wraps the pack in a query.
 */
#include "kelm/game/schema/cache/rule_pack_cache.h"

#include "kelm/game/schema/compile/schema_loader.h"
#include "kelm/platform/cache_store/generation/generation.h"
#include "kelm/util/assert.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kelm::game::schema::cache {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// Takes the pack over and makes it const before the query shares it. The clock is read last, so
// total_time runs from the caller's start and includes building the query.
LoadedRulePack finish(compile::CompiledRulePack pack, source::CwtSchemaId id, RulePackOrigin origin, Clock::time_point start) {
  LoadedRulePack loaded;
  auto shared = std::make_shared<const compile::CompiledRulePack>(std::move(pack));
  loaded.query = std::make_shared<const query::CwtQuery>(query::CwtQuery::from_arc(std::move(shared)));
  loaded.source_id = id;
  loaded.origin = origin;
  loaded.total_time = Clock::now() - start;
  return loaded;
}

// An empty file gives an empty vector, not nullopt, so it is left to the decoder to judge.
std::optional<std::vector<std::uint8_t>> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Written beside the target and renamed into place, so a concurrent reader never sees half a pack.
void write_cache_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The process id in the name keeps two processes that store the same pack from writing to one
  // temporary file.
  const auto tmp = path.string() + fmt::format(".tmp{}", static_cast<long>(::getpid()));
  {
    // The inner block ends the stream before the rename, since buffered data may be written out
    // only when it closes.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return;
    }
  }
  std::error_code ec;
  // If the rename fails, the temporary file is removed and the caller is not told; it already
  // holds the compiled pack and does not depend on the cache.
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
}

}  // namespace

// With the id in the file name, packs of different rule sources lie side by side, and a changed id
// leads to a miss instead of an outdated pack.
fs::path rule_pack_cache_file(const fs::path& cache_dir, const source::CwtSchemaId& id) {
  const auto ns = platform::cache_store::generation::cache_version_namespace(kRulePackCacheVersion);
  KELM_ASSERT(ns.has_value(), "data version is valid SemVer");
  return cache_dir / *ns / fmt::format("rules-src-{}.bin", id.to_hex());
}

std::expected<LoadedRulePack, CwtLoadError> load_embedded_rule_pack(std::span<const std::uint8_t> bytes) {
  const auto start = Clock::now();
  auto pack = compile::CompiledRulePack::decode(bytes);
  if (!pack) return std::unexpected(pack.error());
  // The id is taken out before the pack is moved into finish. A missing id and one that from_hex
  // cannot read end in the same codec error.
  const auto id = pack->source_id ? source::CwtSchemaId::from_hex(*pack->source_id) : std::nullopt;
  if (!id) return std::unexpected(CwtLoadError::codec("compiled pack carries no valid source id"));
  return finish(std::move(*pack), *id, RulePackOrigin::Embedded, start);
}

std::expected<LoadedRulePack, CwtLoadError> load_or_compile_rule_pack(const fs::path& rule_dir,
                                                                      const std::optional<fs::path>& cache_dir) {
  const auto start = Clock::now();
  const auto id = source::compute_schema_id(rule_dir);
  if (!id) return std::unexpected(id.error());
  const auto hash_time = Clock::now() - start;
  const auto hex = id->to_hex();

  std::optional<fs::path> cache_path;
  std::optional<LoadedRulePack::Duration> cache_time;
  // Without a cache directory, cache_path and cache_time stay empty in the result and nothing is
  // read or stored.
  if (cache_dir) {
    cache_path = rule_pack_cache_file(*cache_dir, *id);
    std::error_code ec;
    // The outcome is ignored: if the directory cannot be made, the read below misses and compiling
    // takes over.
    fs::create_directories(cache_path->parent_path(), ec);
    const auto cache_start = Clock::now();
    std::optional<compile::CompiledRulePack> hit;
    if (const auto bytes = read_all(*cache_path)) {
      auto decoded = compile::CompiledRulePack::decode(*bytes);
      // The file name alone is not enough: the decoded pack must carry the same id, or it counts
      // as a miss and is compiled afresh. Bytes that do not decode are handled the same way.
      if (decoded && decoded->source_id == hex) hit = std::move(*decoded);
    }
    // Measured for a miss as well, so a compiled result also reports the time spent looking in the
    // cache.
    cache_time = Clock::now() - cache_start;
    if (hit) {
      auto loaded = finish(std::move(*hit), *id, RulePackOrigin::CacheHit, start);
      loaded.cache_path = cache_path;
      loaded.hash_time = hash_time;
      loaded.cache_time = cache_time;
      return loaded;
    }
  }

  const auto compile_start = Clock::now();
  auto schema = compile::load_schema_pack(rule_dir, *id);
  if (!schema) return std::unexpected(schema.error());
  auto pack = compile::CompiledRulePack::from_schema_pack(*schema);
  // Must stay after from_schema_pack, which takes the whole schema as its input. The graph is
  // dropped before the pack is encoded and turned into a query.
  schema->graph.reset();
  const auto compile_time = Clock::now() - compile_start;
  if (cache_path) {
    std::error_code ec;
    fs::create_directories(cache_path->parent_path(), ec);
    if (!ec) {
      // A pack that cannot be encoded is just not stored; the result below is returned either way.
      if (auto bytes = pack.encode()) write_cache_file(*cache_path, *bytes);
    }
  }
  auto loaded = finish(std::move(pack), *id, RulePackOrigin::CompiledFromSource, start);
  loaded.cache_path = cache_path;
  loaded.hash_time = hash_time;
  loaded.cache_time = cache_time;
  loaded.compile_time = compile_time;
  return loaded;
}

}  // namespace kelm::game::schema::cache

/*
 * Loads the rule pack from the embedded bytes or from an override directory and shares one copy
 * with the whole process. Loading reports errors as text, and the outer functions decide whether
 * to return that text or end the process. try_rule_pack fills a mutex-guarded cell; rule_pack and
 * cwt_query each add a function-local static on top, so after their first call they no longer
 * touch the cell.
 */
#include "kelm/game/eu4/cwt/rule_pack.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kelm::game::eu4::cwt {

namespace embedded {
// Written at build time from the rule directory given to the build (see kelm_rule_pack_gen).
extern const unsigned char kBuiltinRulePack[];
extern const std::size_t kBuiltinRulePackSize;
extern const char kBuiltinRulePackSourceId[];
}  // namespace embedded

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

std::optional<std::filesystem::path> cwt_schema_override() {
  // getenv needs a terminated string, which data() provides only because the view covers a whole
  // string literal.
  const char* value = std::getenv(kSchemaOverrideVariable.data());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::span<const std::uint8_t> builtin_rule_pack_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(embedded::kBuiltinRulePack), embedded::kBuiltinRulePackSize};
}

std::string_view builtin_rule_pack_source_id() { return embedded::kBuiltinRulePackSourceId; }

namespace {

std::expected<LoadedRulePack, std::string> load_rule_pack_or_message(
    const std::optional<std::filesystem::path>& override_dir) {
  if (!override_dir) {
    auto loaded = schema::cache::load_embedded_rule_pack(builtin_rule_pack_bytes());
    if (!loaded)
      return std::unexpected(
          fmt::format("build.rs embeds a rule pack this binary's compiler wrote: {}", loaded.error().display()));
    return std::move(*loaded);
  }
  auto loaded = schema::cache::load_or_compile_rule_pack(*override_dir, std::nullopt);
  if (!loaded)
    return std::unexpected(fmt::format("{}=`{}` is not a loadable CWT schema: {}", kSchemaOverrideVariable,
                                       override_dir->string(), loaded.error().display()));
  return std::move(*loaded);
}

// The one cell behind rule_pack() and try_rule_pack(). Its mutex is held across the load so
// that concurrent first callers wait for one load instead of running several.
struct RulePackCell {
  std::mutex mutex;
  std::optional<ProcessRulePack> loaded;
};

RulePackCell& rule_pack_cell() {
  static RulePackCell cell;
  return cell;
}

}  // namespace

// Bypasses the shared cell: each call loads again and hands the caller its own pack.
LoadedRulePack load_rule_pack(const std::optional<std::filesystem::path>& override_dir) {
  auto loaded = load_rule_pack_or_message(override_dir);
  if (!loaded) fatal(loaded.error());
  return std::move(*loaded);
}

std::expected<ProcessRulePack, std::string> try_rule_pack() {
  RulePackCell& cell = rule_pack_cell();
  std::lock_guard lock(cell.mutex);
  if (cell.loaded) return *cell.loaded;
  // The variable is read again on each attempt until one succeeds; after that, changing it has no
  // effect.
  auto dir = cwt_schema_override();
  auto loaded = load_rule_pack_or_message(dir);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // Stored only after success, so a failed load leaves the cell empty for the next attempt.
  cell.loaded = ProcessRulePack{std::make_shared<const LoadedRulePack>(std::move(*loaded)), std::move(dir)};
  return *cell.loaded;
}

std::shared_ptr<const LoadedRulePack> rule_pack() {
  // The cell never changes once filled, so later calls skip its mutex.
  static const std::shared_ptr<const LoadedRulePack> pack = [] {
    auto loaded = try_rule_pack();
    if (!loaded) fatal(loaded.error());
    // Moves from the copy that try_rule_pack returned, so the cell keeps its own pointer.
    return std::move(loaded->pack);
  }();
  return pack;
}

const schema::query::CwtQuery& cwt_query() {
  // Holding the pointer in a static keeps the pack alive behind the returned reference.
  static const std::shared_ptr<const LoadedRulePack> pack = rule_pack();
  return *pack->query;
}


}  // namespace kelm::game::eu4::cwt

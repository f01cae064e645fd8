/*
 * Chooses, loads and keeps the rule pack of the process. rule_pack() reads the override variable,
 * loads through load_rule_pack() and holds the result in a function static, and cwt_query() hands
 * out a reference into that same pack. A failed load does not return to the caller: it prints to
 * stderr and exits with status 1. The version lines read the variable anew and load nothing.
 */
#include "game/eu4/cwt/rule_pack.h"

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
  // getenv needs a terminated string, which data() gives only because the view covers a whole
  // literal.
  const char* value = std::getenv(kSchemaOverrideVariable.data());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::span<const std::uint8_t> builtin_rule_pack_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(embedded::kBuiltinRulePack), embedded::kBuiltinRulePackSize};
}

std::string_view builtin_rule_pack_source_id() { return embedded::kBuiltinRulePackSourceId; }

LoadedRulePack load_rule_pack(const std::optional<std::filesystem::path>& override_dir) {
  if (!override_dir) {
    auto loaded = schema::cache::load_embedded_rule_pack(builtin_rule_pack_bytes());
    if (!loaded) fatal(fmt::format("build.rs embeds a rule pack this binary's compiler wrote: {}", loaded.error().display()));
    return std::move(*loaded);
  }
  auto loaded = schema::cache::load_or_compile_rule_pack(*override_dir, std::nullopt);
  if (!loaded)
    fatal(fmt::format("{}=`{}` is not a loadable CWT schema: {}", kSchemaOverrideVariable, override_dir->string(),
                      loaded.error().display()));
  return std::move(*loaded);
}

std::shared_ptr<const LoadedRulePack> rule_pack() {
  // C++ runs this initialiser once even when several threads arrive together, so later changes to
  // the variable do not affect the pack.
  static const std::shared_ptr<const LoadedRulePack> pack =
      std::make_shared<const LoadedRulePack>(load_rule_pack(cwt_schema_override()));
  return pack;
}

const schema::query::CwtQuery& cwt_query() {
  // This static holds its own share of the pack, so the returned reference does not depend on
  // other holders.
  static const std::shared_ptr<const LoadedRulePack> pack = rule_pack();
  return *pack->query;
}

std::vector<std::string> cwt_schema_version_lines() {
  std::vector<std::string> lines{fmt::format("cwt-schema {} (embedded)", builtin_rule_pack_source_id())};
  if (const auto dir = cwt_schema_override())
    lines.push_back(fmt::format("cwt-schema overridden by {}={}", kSchemaOverrideVariable, dir->string()));
  return lines;
}

}  // namespace kelm::game::eu4::cwt

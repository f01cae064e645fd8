// A compiled rule pack as read back from the cache: the binary codec under the pack decoder.
// What decodes must encode and decode to the same pack.

#include "fuzz_check.h"
#include "kelm/game/schema/compile/rule_pack.h"

#include <cstddef>
#include <cstdint>
#include <span>

using kelm::fuzz::check;
using kelm::game::schema::compile::CompiledRulePack;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pack = CompiledRulePack::decode(std::span(data, size));
  if (!pack) return 0;
  const auto bytes = pack->encode();
  check(bytes.has_value(), "a decoded pack encodes");
  const auto again = CompiledRulePack::decode(*bytes);
  check(again.has_value() && *again == *pack, "a re-encoded pack decodes to the same pack");
  return 0;
}

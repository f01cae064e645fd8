// A parse-cache entry as read back from disk: the binary codec under the entry decoder. What
// decodes must encode to bytes that decode to the same entry.

#include "fuzz_check.h"
#include "kelm/game/eu4/script/parse_cache/entry.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace parse_cache = kelm::game::eu4::script::parse_cache;
using kelm::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entry = parse_cache::decode_parse_cache_entry(std::span(data, size));
  if (!entry) return 0;
  const auto bytes = parse_cache::encode_parse_cache_entry(*entry);
  const auto again = parse_cache::decode_parse_cache_entry(bytes);
  check(again.has_value(), "a re-encoded entry decodes");
  check(again->version == entry->version && again->content_key == entry->content_key &&
            again->result == entry->result,
        "a re-encoded entry decodes to the same entry");
  (void)parse_cache::decode_parse_cache_result(std::span(data, size), entry->version, entry->content_key);
  return 0;
}

// A list of address patches as a per-mod diff record holds it, read back from disk: what
// decodes must encode to bytes that decode to the same patches.

#include "fuzz_check.h"
#include "kelm/merge/address_patch/patch/patch_codec.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cs = kelm::platform::cache_store;
namespace patch = kelm::merge::address_patch::patch;
using kelm::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = [](cs::BinaryReader& r) { return patch::read_patches(r); };
  const auto patches = cs::decode_record<std::vector<patch::ClausewitzPatch>>(std::span(data, size), read);
  if (!patches) return 0;
  const auto bytes = cs::encode_record([&](auto& out) { patch::write_patches(out, *patches); });
  const auto again = cs::decode_record<std::vector<patch::ClausewitzPatch>>(bytes, read);
  check(again.has_value(), "re-encoded patches decode");
  check(*again == *patches, "re-encoded patches decode to the same patches");
  return 0;
}

// Valve KeyValues (Steam's library and manifest files).

#include "kelm/platform/keyvalues/keyvalues.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The result is dropped, so a run fails only by crashing, hanging or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelm::platform::keyvalues::parse_keyvalues(text, "fuzz.vdf");
  return 0;
}

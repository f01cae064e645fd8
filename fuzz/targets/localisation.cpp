// The localisation file reader, from raw bytes (UTF-8, UTF-16 or neither).

#include "kelm/game/eu4/script/localisation/localisation_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)kelm::game::eu4::script::localisation::parse_localisation_text("fuzz", "localisation/fuzz_l_english.yml",
                                                                      bytes);
  return 0;
}

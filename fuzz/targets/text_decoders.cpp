// The byte decoders every text passes through: windows-1252, UTF-16, lossy UTF-8 and the
// game's own choice between them. Whatever the bytes, the result is valid UTF-8.

#include "fuzz_check.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/util/utf16.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/windows1252.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using kelm::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string out;
  kelm::util::decode_windows1252(bytes, out);
  check(kelm::util::is_valid_utf8(out), "windows-1252 decoding yields UTF-8");
  out.clear();
  kelm::util::decode_utf16(bytes, false, out);
  check(kelm::util::is_valid_utf8(out), "UTF-16LE decoding yields UTF-8");
  out.clear();
  kelm::util::decode_utf16(bytes, true, out);
  check(kelm::util::is_valid_utf8(out), "UTF-16BE decoding yields UTF-8");
  check(kelm::util::is_valid_utf8(kelm::util::to_lossy_utf8(bytes)), "lossy UTF-8 decoding yields UTF-8");

  const auto text = kelm::game::eu4::text::decode_paradox_bytes(bytes);
  check(kelm::util::is_valid_utf8(text.view()), "game text decoding yields UTF-8");
  (void)kelm::game::eu4::text::encode_paradox_text(text.view());
  (void)kelm::game::eu4::text::reencode_paradox_bytes(bytes, text.view());
  return 0;
}

// Game paths as met in mod files, archives and caches. A text that parses is kept as it is and
// reads back the same way from an archive.

#include "fuzz_check.h"
#include "kelm/model/game_path/game_path.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace game_path = kelm::model::game_path;
using kelm::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = game_path::GamePathBuf::parse(text);
  check(parsed.has_value() == game_path::validate(text).has_value(), "parse and validate agree");
  const auto archived = game_path::GamePathBuf::from_archived(text);
  (void)game_path::GamePathBuf::from_native_relative(std::filesystem::path(text));
  if (!parsed) return 0;
  check(parsed->as_str() == text, "a valid path keeps its text");
  check(archived.has_value() && archived->as_str() == text, "a valid path reads back from an archive");
  const game_path::GamePath path = *parsed;
  (void)path.components();
  (void)path.file_name();
  (void)path.parent();
  (void)path.extension();
  (void)path.file_stem();
  return 0;
}

// The reader of metadata.json and of the release manifest: any bytes give a record or a message
// with a position, never a crash; a record read back from its own serialisation is unchanged.

#include "fuzz_check.h"
#include "kelm/game/eu4/base/snapshot/bundle_files.h"
#include "kelm/game/eu4/base/snapshot/release_manifest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace snapshot = kelm::game::eu4::base::snapshot;
using kelm::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto metadata = snapshot::parse_metadata(text)) {
    auto again = snapshot::serialize_metadata(*metadata);
    check(again.has_value(), "a read metadata record serialises");
    check(snapshot::parse_metadata(*again) == metadata, "a metadata record reads back unchanged");
  } else {
    check(metadata.error().find(" at line ") != std::string::npos, "a metadata error names its position");
  }
  if (auto manifest = snapshot::parse_release_manifest(text); !manifest)
    check(manifest.error().find(" at line ") != std::string::npos, "a manifest error names its position");
  return 0;
}

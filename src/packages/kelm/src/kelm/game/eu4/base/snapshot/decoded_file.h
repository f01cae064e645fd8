#pragma once
// The decoded form of an installed snapshot, kept in the cache root so that later runs map it
// instead of inflating the bundle: the six section archives uncompressed, then where each parsed
// script lies in them, each at a page boundary, behind a header that names the bundle's digest,
// the layout's version and a checksum of every section. The file is written once (temporary file, flush, rename) and never changed
// in place, so a mapping of it never sees it shrink.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"

namespace kelm::game::eu4::base::snapshot {

// Bumped whenever the header or the section archives' layout changes.
inline constexpr std::uint32_t kDecodedFileVersion = 2;

// The cache layer directory name of decoded snapshots.
inline constexpr std::string_view kDecodedLayerName = "base-data";

// "{cache_root}/base-data/{digest}-v{version}.bin".
std::filesystem::path decoded_file_path(const std::filesystem::path& cache_root, std::string_view digest);

// Writes the archives of the bundle with SHA-256 `digest` to `path` (into an existing directory),
// with the places of its parsed scripts when they were located (`places`): every record was then
// validated, which later runs need not do again.
std::expected<void, std::string> write_decoded_file(const std::filesystem::path& path, std::string_view digest,
                                                    const SectionArchives& sections,
                                                    const std::vector<ParsedScriptPlace>* places = nullptr);

// The archives of a mapped decoded file and the parsed scripts' places it recorded, if any.
struct DecodedFileSections : SectionArchives {
  std::optional<std::vector<ParsedScriptPlace>> places;
};

struct DecodedFileProblem {
  bool missing = false;  // no file at all: nothing to warn about
  std::string text;
};

// The archives of the decoded file at `path`, borrowed from its mapping, once its header,
// section table and checksums hold for `digest`.
std::expected<DecodedFileSections, DecodedFileProblem> open_decoded_file(const std::filesystem::path& path,
                                                                     std::string_view digest);

// The log target of the decoded-file layer.
inline constexpr std::string_view kDecodedSnapshotLogTarget = "kelm::game::eu4::base::snapshot::decoded_file";

// The bytes of the bundle with the digest in hand, read only when they are needed.
using BundleReader = std::function<std::expected<std::vector<std::uint8_t>, std::string>()>;

// Decodes the installed bundle with SHA-256 `digest` through its decoded file in the cache root:
// read in place when the file is sound, its record sections left in the mapping
// (`BaseAnalysisSnapshot::mapped_index`), the bundle never read; otherwise (one WARN line unless
// it is simply missing) decoded from the bundle `read_bundle` gives, as always, its records read
// in place in the inflated sections the same way, and the file written out for the next run on a
// background thread that the process waits for at exit (`model::wait_for_background_releases`).
// Without a usable cache root, the bundle alone. Errors are the bundle's own.
std::expected<BaseAnalysisSnapshot, std::string> decode_with_decoded_file(const BundleReader& read_bundle,
                                                                          std::string_view digest);

}  // namespace kelm::game::eu4::base::snapshot

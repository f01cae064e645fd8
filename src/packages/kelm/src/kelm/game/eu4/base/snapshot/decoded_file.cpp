#include "kelm/game/eu4/base/snapshot/decoded_file.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <vector>

#include "kelm/logging/log.h"
#include "kelm/model/drop_in_background.h"
#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/mapped_file.h"
#include "kelm/platform/gzip/gzip.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

constexpr std::array<char, 8> kMagic = {'K', 'E', 'L', 'M', 'B', 'D', 'E', 'C'};
constexpr std::size_t kPage = 4096;
constexpr std::size_t kDigestBytes = 64;

// The header, stored as these little-endian fields in this order at the start of the file.
struct Header {
  std::array<char, 8> magic = kMagic;
  std::uint32_t version = kDecodedFileVersion;
  std::uint32_t section_count = kSectionCount;
  std::array<char, kDigestBytes> digest{};
  struct Section {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t checksum = 0;
  };
  std::array<Section, kSectionCount + 1> sections{};  // the archives, then the places
  std::uint64_t checksum = 0;  // of every byte above
};
static_assert(std::is_trivially_copyable_v<Header> && sizeof(Header) == 8 + 8 + 64 + 24 * (kSectionCount + 1) + 8);
static_assert(std::endian::native == std::endian::little, "the header is stored as it lies in memory");

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;  // odd: multiplying by it is a bijection

// A checksum that any change of one byte alters: every step (h ^ word) * odd is a bijection of
// both h and the word. Four lanes keep the multiplier busy; chunks run on the thread pool.
std::uint64_t checksum_piece(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
  std::uint64_t h[4] = {seed ^ 1, seed ^ 2, seed ^ 3, seed ^ 4};
  const std::size_t words = bytes.size() / 8;
  const std::uint8_t* p = bytes.data();
  std::size_t i = 0;
  for (; i + 4 <= words; i += 4) {
    for (int lane = 0; lane < 4; ++lane) {
      std::uint64_t w;
      std::memcpy(&w, p + (i + lane) * 8, 8);
      h[lane] = (h[lane] ^ w) * kMul;
    }
  }
  std::uint64_t tail = 0;
  for (std::size_t at = i * 8; at < bytes.size(); ++at) tail = (tail ^ p[at]) * kMul;
  std::uint64_t out = bytes.size();
  for (const std::uint64_t lane : h) out = (out ^ lane) * kMul;
  return (out ^ tail) * kMul;
}

std::uint64_t checksum(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  std::vector<std::uint64_t> pieces((bytes.size() + kChunk - 1) / kChunk);
  tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t c) {
    pieces[c] = checksum_piece(bytes.subspan(c * kChunk, std::min(kChunk, bytes.size() - c * kChunk)), c);
  });
  std::uint64_t out = bytes.size();
  for (const std::uint64_t piece : pieces) out = (out ^ piece) * kMul;
  return out;
}

std::uint64_t header_checksum(const Header& h) {
  return checksum_piece({reinterpret_cast<const std::uint8_t*>(&h), offsetof(Header, checksum)}, 0);
}

std::size_t round_to_page(std::size_t n) { return (n + kPage - 1) / kPage * kPage; }

// Places as a count, then per place its offset, size and the lengths of its two texts, then the
// texts: little-endian words, read back with every length checked against what is left.
std::vector<std::uint8_t> encode_places(const std::vector<ParsedScriptPlace>& places) {
  std::vector<std::uint8_t> out;
  const auto word = [&](std::uint64_t w) {
    const auto at = out.size();
    out.resize(at + 8);
    std::memcpy(out.data() + at, &w, 8);
  };
  word(places.size());
  for (const auto& place : places) {
    word(place.offset);
    word(place.size);
    word(place.mod_id.size());
    word(place.relative_path.size());
    out.insert(out.end(), place.mod_id.begin(), place.mod_id.end());
    out.insert(out.end(), place.relative_path.begin(), place.relative_path.end());
  }
  return out;
}

std::optional<std::vector<ParsedScriptPlace>> decode_places(std::span<const std::uint8_t> bytes) {
  bool ok = true;
  const auto word = [&]() -> std::uint64_t {
    std::uint64_t w = 0;
    if (bytes.size() < 8) {
      ok = false;
      return w;
    }
    std::memcpy(&w, bytes.data(), 8);
    bytes = bytes.subspan(8);
    return w;
  };
  const auto text = [&](std::uint64_t length) {
    std::string t;
    if (!ok || length > bytes.size()) {
      ok = false;
      return t;
    }
    t.assign(reinterpret_cast<const char*>(bytes.data()), length);
    bytes = bytes.subspan(length);
    return t;
  };
  const std::uint64_t count = word();
  if (!ok || count > bytes.size() / 32) return std::nullopt;
  std::vector<ParsedScriptPlace> places(count);
  for (auto& place : places) {
    place.offset = word();
    place.size = word();
    const std::uint64_t mod_length = word();
    const std::uint64_t path_length = word();
    place.mod_id = text(mod_length);
    place.relative_path = text(path_length);
    if (!ok) return std::nullopt;
  }
  if (!bytes.empty()) return std::nullopt;
  return places;
}

DecodedFileProblem invalid(std::string text) { return DecodedFileProblem{false, std::move(text)}; }

void warn_ignored(const std::filesystem::path& path, std::string_view why) {
  logging::log_fields(logging::Level::Warn, kDecodedSnapshotLogTarget,
                      {logging::field("path", path.string()), logging::field("error", std::string(why))},
                      "ignoring the decoded base data snapshot; decoding the installed bundle again");
}

void warn_not_written(const std::filesystem::path& path, std::string_view why) {
  logging::log_fields(logging::Level::Warn, kDecodedSnapshotLogTarget,
                      {logging::field("path", path.string()), logging::field("error", std::string(why))},
                      "failed to write the decoded base data snapshot");
}

void warn_not_backed(const std::filesystem::path& path, std::string_view why) {
  logging::log_fields(logging::Level::Warn, kDecodedSnapshotLogTarget,
                      {logging::field("path", path.string()), logging::field("error", std::string(why))},
                      "failed to read the base data snapshot from its decoded file");
}

// Whether the header of a decoded file of `file_size` bytes holds for the bundle `digest`, its
// sections lying inside the file.
std::expected<void, std::string> check_header(const Header& header, std::size_t file_size, std::string_view digest) {
  if (header.magic != kMagic) return std::unexpected(std::string("the file is not a decoded snapshot"));
  if (header.version != kDecodedFileVersion || header.section_count != kSectionCount)
    return std::unexpected(fmt::format("layout version {} is not {}", header.version, kDecodedFileVersion));
  if (header.checksum != header_checksum(header))
    return std::unexpected(std::string("the header checksum does not match"));
  if (std::string_view(header.digest.data(), kDigestBytes) != digest)
    return std::unexpected(std::string("the file was decoded from another bundle"));
  for (std::size_t i = 0; i < header.sections.size(); ++i) {
    const auto& s = header.sections[i];
    if (s.offset % kPage != 0 || s.offset < sizeof(Header) || s.offset > file_size || s.length > file_size - s.offset)
      return std::unexpected(fmt::format("section {} lies outside the file", i));
  }
  return {};
}

// Whether `fd` holds `bytes` from `offset` on. Read through a small buffer rather than mapped, so
// that the comparison adds no resident pages of the whole file to the process.
bool file_holds(const platform::fs::UniqueFd& fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  std::vector<std::uint8_t> buffer(std::min(kChunk, bytes.size()));
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    if (!platform::fs::read_exactly_at(fd, std::span(buffer).first(n), offset + at, {})) return false;
    if (std::memcmp(buffer.data(), bytes.data() + at, n) != 0) return false;
  }
  return true;
}

// Backs each inflated archive of `sections` by the same bytes in the decoded file just written at
// `path`, so that the rest of the run reads them from the page cache, which the system may drop
// and read back, instead of holding its own copy. An archive is switched only where the file
// holds exactly its bytes; any doubt leaves it as it is.
void back_archives_by_file(const std::filesystem::path& path, std::string_view digest,
                           const SectionArchives& sections) {
  auto fd = platform::fs::open_read(path);
  if (!fd) return;
  struct stat st {};
  Header header;
  if (::fstat(fd->get(), &st) != 0 || static_cast<std::size_t>(st.st_size) < sizeof(Header)) return;
  if (!platform::fs::read_exactly_at(*fd, std::span(reinterpret_cast<std::uint8_t*>(&header), sizeof(Header)), 0, path))
    return;
  if (!check_header(header, static_cast<std::size_t>(st.st_size), digest)) return;
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    const platform::gzip::AlignedBytes* buffer = sections.inflated[i];
    const auto archive = sections.archives[i];
    if (buffer == nullptr || !buffer->own_mapping() || archive.data() != buffer->data()) continue;
    const auto& place = header.sections[i];
    if (place.length != archive.size() || !file_holds(*fd, place.offset, archive)) continue;
    if (auto mapped = platform::fs::map_file_over(archive, *fd, place.offset, path); !mapped)
      warn_not_backed(path, mapped.error().display());
  }
}

}  // namespace

std::filesystem::path decoded_file_path(const std::filesystem::path& cache_root, std::string_view digest) {
  return cache_root / kDecodedLayerName / fmt::format("{}-v{}.bin", digest, kDecodedFileVersion);
}

std::expected<void, std::string> write_decoded_file(const std::filesystem::path& path, std::string_view digest,
                                                    const SectionArchives& sections,
                                                    const std::vector<ParsedScriptPlace>* places) {
  if (digest.size() != kDigestBytes) return std::unexpected(std::string("the bundle digest is not 64 characters"));
  // An empty places section records none: readers then locate the scripts themselves.
  const std::vector<std::uint8_t> place_bytes = places ? encode_places(*places) : std::vector<std::uint8_t>();
  std::array<std::span<const std::uint8_t>, kSectionCount + 1> parts;
  std::copy(sections.archives.begin(), sections.archives.end(), parts.begin());
  parts[kSectionCount] = place_bytes;
  Header header;
  std::memcpy(header.digest.data(), digest.data(), kDigestBytes);
  std::size_t at = round_to_page(sizeof(Header));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    header.sections[i] = {at, parts[i].size(), checksum(parts[i])};
    at = round_to_page(at + parts[i].size());
  }
  header.checksum = header_checksum(header);

  platform::fs::AtomicWriteOptions options;
  options.durable = true;
  auto file = platform::fs::AtomicFile::create(path, options);
  if (!file) return std::unexpected(file.error().display());
  const std::vector<std::uint8_t> zeros(kPage, 0);
  const auto pad = [&](std::size_t written) -> std::expected<void, platform::fs::FsError> {
    const std::size_t gap = round_to_page(written) - written;
    if (gap == 0) return {};
    return file->write(std::span(zeros).first(gap));
  };
  auto wrote = file->write(std::span(reinterpret_cast<const std::uint8_t*>(&header), sizeof(Header)));
  if (wrote) wrote = pad(sizeof(Header));
  for (std::size_t i = 0; wrote && i < parts.size(); ++i) {
    wrote = file->write(parts[i]);
    if (wrote) wrote = pad(parts[i].size());
  }
  if (wrote) wrote = file->commit();
  if (!wrote) return std::unexpected(wrote.error().display());
  return {};
}

std::expected<DecodedFileSections, DecodedFileProblem> open_decoded_file(const std::filesystem::path& path,
                                                                         std::string_view digest) {
  auto file = platform::fs::MappedFile::open(path);
  if (!file) {
    if (file.error().not_found()) return std::unexpected(DecodedFileProblem{true, {}});
    return std::unexpected(invalid(file.error().display()));
  }
  const auto bytes = (*file)->bytes();
  Header header;
  if (bytes.size() < sizeof(Header)) return std::unexpected(invalid("the file is shorter than its header"));
  std::memcpy(&header, bytes.data(), sizeof(Header));
  if (auto held = check_header(header, bytes.size(), digest); !held) return std::unexpected(invalid(held.error()));
  std::array<std::span<const std::uint8_t>, kSectionCount + 1> parts;
  for (std::size_t i = 0; i < parts.size(); ++i)
    parts[i] = bytes.subspan(header.sections[i].offset, header.sections[i].length);
  // Every section is checked before any is read, so a damaged file is refused as a whole.
  std::array<bool, kSectionCount + 1> intact{};
  tbb::parallel_for(std::size_t{0}, parts.size(),
                    [&](std::size_t i) { intact[i] = checksum(parts[i]) == header.sections[i].checksum; });
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!intact[i]) return std::unexpected(invalid(fmt::format("section {} does not match its checksum", i)));
  }
  (*file)->release_resident_pages();
  DecodedFileSections out;
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    out.archives[i] = parts[i];
    out.keepers[i] = *file;
  }
  if (!parts[kSectionCount].empty()) {
    out.places = decode_places(parts[kSectionCount]);
    if (!out.places) return std::unexpected(invalid("the parsed scripts' places do not read"));
  }
  return out;
}

std::expected<BaseAnalysisSnapshot, std::string> decode_with_decoded_file(const BundleReader& read_bundle,
                                                                          std::string_view digest) {
  const std::filesystem::path root = platform::cache_store::default_kelm_cache_dir();
  if (!platform::cache_store::require_safe_cache_root(root)) {
    auto bundle = read_bundle();
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    return decode_snapshot_bundle(*bundle);
  }
  const std::filesystem::path path = decoded_file_path(root, digest);
  if (auto mapped = open_decoded_file(path, digest)) {
    auto s = read_mapped_snapshot_sections(*mapped);
    if (s) {
      s->parsed_script_places = std::move(mapped->places);
      return s;
    }
    warn_ignored(path, s.error());
  } else if (!mapped.error().missing) {
    warn_ignored(path, mapped.error().text);
  }
  auto bundle = read_bundle();
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  auto sections = inflate_snapshot_sections(*bundle, kMaxSectionArchiveBytes);
  if (!sections) return std::unexpected(std::move(sections.error()));
  auto s = read_snapshot_sections(*sections);
  if (!s) return s;
  // Located once here, the places serve this run and every run that maps the file.
  if (auto places = s->locate_parsed_scripts()) s->parsed_script_places = std::move(*places);
  // The records were read and checked whole above; from here on the run reads them in place in
  // the inflated sections, as later runs will in the file.
  leave_records_in(*s, *sections, *sections);
  // Only a bundle that decoded is written out. The write (a copy of every inflated byte and a
  // flush to disk) runs beside this run; once it is done, this run too reads the archives from the
  // file's pages and lets its own copy go. A file that cannot be written leaves the next run to
  // try again. The folder is made here, so that a cache root removed while the write runs (by a
  // test's teardown) is not made again behind it.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    warn_not_written(path, fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
    return s;
  }
  model::run_in_background([path, digest = std::string(digest), sections = std::move(*sections),
                            places = s->parsed_script_places] {
    if (auto written = write_decoded_file(path, digest, sections, places ? &*places : nullptr); !written) {
      warn_not_written(path, written.error());
      return;
    }
    back_archives_by_file(path, digest, sections);
  });
  return s;
}

}  // namespace kelm::game::eu4::base::snapshot

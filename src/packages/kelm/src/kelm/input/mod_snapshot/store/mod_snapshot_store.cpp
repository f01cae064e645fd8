/*
 * Writes and reads snapshot files that consist of a fixed-size header, holding the magic and the
 * archive length, followed by one gzip member. A store checks the data, moves it into its stored
 * record, writes that to a temporary file and commits it, then converts the record back for the
 * caller. A load goes through header, inflation, validation, decoding and key comparison in that
 * order, because each step relies on the one before. The free load functions keep the reason for a
 * failure, while the class's load methods turn it into a miss.
 */
#include "kelm/input/mod_snapshot/store/mod_snapshot_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kelm/input/mod_snapshot/store/gzip_stream.h"
#include "kelm/input/mod_snapshot/store/snapshot_limits.h"
#include "kelm/input/mod_snapshot/store/stored_records.h"
#include "kelm/platform/archive/reader.h"
#include "kelm/platform/archive/validator.h"
#include "kelm/platform/archive/writer.h"
#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/identity.h"

namespace kelm::input::mod_snapshot::store {

namespace {

constexpr unsigned kTempAttempts = 32;

// Compares ranges directly instead of using the C library's character classes, so file names do
// not depend on the locale.
bool is_kept_character(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Copies the bytes because p need not be aligned for a 64-bit read. They are taken in the
// machine's own byte order, just as write_snapshot puts them down.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::string declared_too_large(std::uint64_t declared) {
  return "mod snapshot declares " + std::to_string(declared) + " uncompressed bytes, exceeding the " +
         std::to_string(kDecodeLimit) + " byte decode limit";
}

// Reads the 16 header bytes; gives the declared archive length.
std::expected<std::uint64_t, std::string> read_header_bytes(int fd) {
  std::uint8_t header[kHeaderBytes];
  std::size_t have = 0;
  while (have < kHeaderBytes) {
    const ssize_t n = ::read(fd, header + have, kHeaderBytes - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    // End of file before the header is complete: a 10-byte file gives 10 bytes, then 0, and ends
    // here.
    if (n == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    have += static_cast<std::size_t>(n);
  }
  if (std::memcmp(header, kMagic.data(), kMagic.size()) != 0) return std::unexpected(std::string("invalid mod snapshot magic"));
  const std::uint64_t declared = load_le64(header + 8);
  // Refused before any compressed data is read, as the declared length also sets how much
  // read_gzip_member may inflate. A length equal to the limit passes.
  if (declared > kDecodeLimit) return std::unexpected(declared_too_large(declared));
  return declared;
}

StoreOutcome failed(std::string message) { return StoreOutcome{std::move(message)}; }

// Steps 6 to 9 of a store: placeholder header, the archive through gzip, the real header.
std::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> write_snapshot(int fd, const StoredCachedModData& root) {
  // Reserves the header's space, since the archive length is known only once the whole archive has
  // been written.
  static constexpr std::uint8_t kPlaceholder[kHeaderBytes] = {};
  if (auto w = write_all(fd, kPlaceholder); !w) return std::unexpected(w.error());
  GzipFileSink gzip(fd);
  // Sits in front of the compressor, so the limit applies to uncompressed bytes, the same measure
  // the header declares.
  LimitedWriter limited(gzip, kDecodeLimit);
  platform::archive::ArchiveWriter writer(limited);
  auto archive_length = writer.write_root(root);
  if (!archive_length) return std::unexpected(archive_length.error());
  // Must come before the file is measured: ending the member can still write compressed bytes, and
  // the length taken below would miss them.
  if (auto finished = gzip.finish(); !finished) return std::unexpected(finished.error());
  const off_t file_length = ::lseek(fd, 0, SEEK_END);
  if (file_length < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (*archive_length > kDecodeLimit) {
    return std::unexpected("uncompressed mod snapshot is " + std::to_string(*archive_length) + " bytes, exceeding the " +
                           std::to_string(kDecodeLimit) + " byte decode limit");
  }
  std::uint8_t header[kHeaderBytes];
  std::memcpy(header, kMagic.data(), kMagic.size());
  std::memcpy(header + 8, &*archive_length, 8);
  // Goes back over the placeholder; the gzip data behind it is left as it is.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (auto w = write_all(fd, header); !w) return std::unexpected(w.error());
  return std::pair{static_cast<std::uint64_t>(file_length), *archive_length};
}

}  // namespace

std::string sanitize_file_component(std::string_view text) {
  if (text.empty()) return "unknown";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // One '_' per character: skip a whole UTF-8 sequence (a stray byte counts alone).
    std::size_t length = 1;
    // Tested from the highest lead byte down, because the 0xC0 test would also match the longer
    // sequences. For "a/é", the slash and the two bytes of é each give one '_', so the result is
    // "a__".
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    // A sequence cut off by the end of the text is shortened to what is left, which keeps i from
    // running past the size.
    length = std::min(length, text.size() - i);
    out.push_back(length == 1 && is_kept_character(lead) ? static_cast<char>(lead) : '_');
    i += length;
  }
  return out;
}

ModSnapshotStore ModSnapshotStore::open_default() {
  std::filesystem::path directory = platform::cache_store::default_kelm_cache_dir() / "mods";
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  return ModSnapshotStore(std::move(directory));
}

std::filesystem::path ModSnapshotStore::snapshot_path(std::string_view snapshot_key, std::string_view semantic_version,
                                                      std::string_view game) const {
  // Key "12", semantic version "1.3" and game "x" give "12__cv", the format version, then
  // "__v1.3__gx.msnap". Different keys can share a name, as "a/b" and "a b" both become "a_b", so
  // load_snapshot_archive compares the unsanitized values stored in the file.
  return directory_ / (sanitize_file_component(snapshot_key) + "__cv" + std::string(kCacheFormatVersion) + "__v" +
                       sanitize_file_component(semantic_version) + "__g" + sanitize_file_component(game) + ".msnap");
}

std::pair<CachedModData, StoreOutcome> ModSnapshotStore::store(std::string_view snapshot_key, std::string_view semantic_version,
                                                               std::string_view game, CachedModData data) const {
  // Both checks run before the data is moved into the record, so a refusal can hand it straight
  // back.
  if (auto counted = validate_identity_count(data.semantic_index.documents.size(), data.input_identities.size()); !counted) {
    return {std::move(data), failed(counted.error())};
  }
  // Duplicate paths are refused as well as misordered ones. give_back depends on this when it
  // unwraps the converted data without looking for an error.
  if (auto sorted = validate_strictly_sorted(data.inventory_paths, [](const auto& p) -> const std::string& { return p.str(); });
      !sorted) {
    return {std::move(data), failed(sorted.error())};
  }
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) return {std::move(data), failed(ec.message())};

  // The data now lives in root, so every return below has to go through give_back. That call
  // empties root and can therefore be made only once.
  StoredCachedModData root = StoredCachedModData::from_cached_mod_data(
      std::string(kCacheFormatVersion), std::string(snapshot_key), std::string(semantic_version), std::string(game), std::move(data));
  auto give_back = [&](StoreOutcome outcome) -> std::pair<CachedModData, StoreOutcome> {
    // The paths were valid and sorted when they went in, so the way back cannot fail.
    return {std::move(root).into_cached_mod_data().value(), std::move(outcome)};
  };

  const std::filesystem::path target = snapshot_path(snapshot_key, semantic_version, game);
  auto file = platform::fs::AtomicFile::create(target, platform::fs::AtomicWriteOptions{.max_attempts = kTempAttempts,
                                                                                        .keep_existing_mode = false});
  if (!file) {
    if (file.error().already_exists()) return give_back(failed("could not allocate a unique mod snapshot temporary file"));
    return give_back(failed(file.error().display()));
  }
  auto written = write_snapshot(file->fd(), root);
  if (!written) return give_back(failed(written.error()));  // the file's destructor removes it
  // The commit comes after the real header is written; any earlier and a reader could open the
  // target with the placeholder still in it.
  if (auto committed = file->commit(); !committed) return give_back(failed(committed.error().display()));
  return give_back(StoreOutcome{StoreOutcome::Stored{written->first, written->second}});
}

// Reads no further than the header, so a result does not promise that the archive behind it will
// load. Unlike a load, it leaves the file's times alone.
std::optional<ModSnapshotHeader> ModSnapshotStore::read_header(std::string_view snapshot_key, std::string_view semantic_version,
                                                               std::string_view game) const {
  const std::filesystem::path path = snapshot_path(snapshot_key, semantic_version, game);
  auto identity = platform::fs::file_identity(path);
  if (!identity) return std::nullopt;
  auto fd = platform::fs::open_read(path);
  if (!fd) return std::nullopt;
  auto declared = read_header_bytes(fd->get());
  if (!declared) return std::nullopt;
  return ModSnapshotHeader{identity->size, *declared};
}

std::expected<LoadedModSnapshot, std::string> load_snapshot_archive(const std::filesystem::path& path, std::string_view snapshot_key,
                                                                    std::string_view semantic_version, std::string_view game) {
  auto fd = platform::fs::open_read(path);
  if (!fd) return std::unexpected(fd.error().display());
  auto declared = read_header_bytes(fd->get());
  if (!declared) return std::unexpected(declared.error());
  // Relies on read_header_bytes having consumed exactly the header, which leaves the descriptor at
  // the start of the gzip member.
  auto bytes = read_gzip_member(fd->get(), *declared);
  if (!bytes) return std::unexpected(bytes.error());

  platform::archive::ArchiveValidator validator(bytes->view(), platform::archive::default_allocation_budget(bytes->size()));
  // Has to succeed before the bytes go into a SnapshotArchive, whose decoding performs no checks
  // of its own.
  if (auto checked = validator.validate_root<StoredCachedModData>(); !checked) return std::unexpected(checked.error());
  auto archive = std::make_shared<const SnapshotArchive>(std::move(*bytes));
  StoredCachedModData root = archive->decode_root();

  // Identities belong to documents by position, so with unequal counts they could not be matched
  // up.
  if (auto counted = validate_identity_count(root.semantic_index.documents.size(), root.input_identities.size()); !counted) {
    return std::unexpected(counted.error());
  }
  if (root.cache_version != kCacheFormatVersion || root.snapshot_key != snapshot_key || root.semantic_version != semantic_version ||
      root.game != game) {
    return std::unexpected(std::string("mod snapshot was stored under another key"));
  }
  auto data = std::move(root).into_cached_mod_data();
  // Passing this conversion once is what lets SnapshotArchive::decode unwrap its result later
  // without a check.
  if (!data) return std::unexpected(data.error());
  return LoadedModSnapshot{std::move(*data), std::move(archive)};
}

std::expected<CachedModData, std::string> load_snapshot_file(const std::filesystem::path& path, std::string_view snapshot_key,
                                                             std::string_view semantic_version, std::string_view game) {
  auto loaded = load_snapshot_archive(path, snapshot_key, semantic_version, game);
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(loaded->data);
}

std::optional<LoadedModSnapshot> ModSnapshotStore::load_with_archive(std::string_view snapshot_key, std::string_view semantic_version,
                                                                     std::string_view game) const {
  const std::filesystem::path path = snapshot_path(snapshot_key, semantic_version, game);
  auto loaded = load_snapshot_archive(path, snapshot_key, semantic_version, game);
  if (!loaded) return std::nullopt;
  // Reached only after a complete load, so a damaged or foreign file does not get its times
  // refreshed.
  touch(snapshot_key, semantic_version, game);
  return std::move(*loaded);
}

std::optional<CachedModData> ModSnapshotStore::load(std::string_view snapshot_key, std::string_view semantic_version,
                                                    std::string_view game) const {
  auto loaded = load_with_archive(snapshot_key, semantic_version, game);
  if (!loaded) return std::nullopt;
  return std::move(loaded->data);
}

void ModSnapshotStore::touch(std::string_view snapshot_key, std::string_view semantic_version, std::string_view game) const {
  const std::filesystem::path path = snapshot_path(snapshot_key, semantic_version, game);
  // Open for writing without creating or truncating: a missing file stays missing.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // A file that is missing or not writable is skipped. The null argument below makes futimens set
  // both access and modification time to the current time.
  if (fd < 0) return;
  ::futimens(fd, nullptr);
  ::close(fd);
}

}  // namespace kelm::input::mod_snapshot::store

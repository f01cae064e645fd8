#pragma once
// What a file's metadata says of its bytes. Every change of a file's content moves its change
// time (ctime), which no program can set back; so a signature taken once the file's change time
// lies before a moment read from the file system's own clock still matches later only if the
// bytes are those read after that moment. This is how a file's digest can be reused without
// reading the file again.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kelm::merge::output::materialize {

struct FileSignature {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

FileSignature signature_of(const struct stat& st);

// The signature of the file at `path`, not following a final link; none when it is not a
// regular file or cannot be read.
std::optional<FileSignature> file_signature(const std::filesystem::path& path);

// The change time the file system gives a file changed now, read from an unnamed file made in
// `directory` (so nothing appears in it); none when the file system cannot make one.
std::optional<std::int64_t> file_system_now_ns(const std::filesystem::path& directory);

}  // namespace kelm::merge::output::materialize

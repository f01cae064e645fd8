#pragma once
// The file system's own clock. Every change of a file's content moves its change time (ctime),
// which no program can set back; so a file identity taken once the file's change time lies
// before a moment read from this clock still matches later only if the bytes are those read
// after that moment. This is how a file's digest can be reused without reading the file again.

#include <filesystem>
#include <optional>

#include "kelm/platform/fs/identity.h"

namespace kelm::merge::output::materialize {

// The change time the file system gives a file changed now, read from an unnamed file made in
// `directory` (so nothing appears in it); none when the file system cannot make one.
std::optional<platform::fs::FileTime> file_system_now(const std::filesystem::path& directory);

}  // namespace kelm::merge::output::materialize

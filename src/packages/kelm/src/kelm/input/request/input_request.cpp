#include "kelm/input/request/input_request.h"

#include <cctype>
#include <fstream>
#include <system_error>

namespace kelm::input::request {
namespace {

// A playset is a JSON object (or, malformed, an array of values); a project file starts with a
// comment, a table header such as "[project]" or a key. Only the first meaningful byte and, after
// a '[', the next one decide, so a large file is never read whole here.
bool looks_like_toml(const std::filesystem::path& path) {
  // Only a regular file is looked into: bytes taken from a pipe would be missing when it is read.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  char c = 0;
  auto next_meaningful = [&] {
    while (in.get(c))
      if (!std::isspace(static_cast<unsigned char>(c))) return true;
    return false;
  };
  if (!next_meaningful()) return false;
  if (c == '#') return true;
  if (c == '[') {
    if (!next_meaningful()) return false;
    return c == '[' || std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
  }
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

InputSource InputSource::from_path(std::filesystem::path path) {
  // A non-UTF-8 name cannot be "kelm.toml", so comparing bytes is enough.
  if (path.filename().native() == "kelm.toml" || looks_like_toml(path)) return InputSource{Project{std::move(path)}};
  return InputSource{Playset{std::move(path)}};
}

const std::filesystem::path& InputSource::path() const {
  return std::visit([](const auto& source) -> const std::filesystem::path& { return source.path; }, kind);
}

InputRequest InputRequest::with_base_snapshot_lease(InstalledBaseSnapshotIdentity lease) && {
  base_snapshot_lease = std::move(lease);
  return std::move(*this);
}

}  // namespace kelm::input::request

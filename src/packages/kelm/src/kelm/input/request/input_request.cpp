#include "kelm/input/request/input_request.h"

namespace kelm::input::request {

InputSource InputSource::from_path(std::filesystem::path path) {
  // A non-UTF-8 name cannot be "kelm.toml", so comparing bytes is enough.
  if (path.filename().native() == "kelm.toml") return InputSource{Project{std::move(path)}};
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

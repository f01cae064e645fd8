/*
 * Finds the host directory of a prepared runtime layer and reads its plan and its event log. Both
 * readers first resolve the directory, then open their file through the same checked open, and
 * both bound how much they hold in memory. The plan is read whole, parsed and validated. The log
 * is streamed line by line and folded into one state per plug-in, where a later record replaces an
 * earlier one.
 */
#include "kelm/plugin/deployment/host_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kelm/platform/fs/canonical.h"
#include "kelm/plugin/store/artifact.h"
#include "kelm/util/ascii.h"

namespace kelm::plugin::deployment {
namespace {

namespace fs = std::filesystem;
namespace pfs = platform::fs;
using pfs::IoError;

constexpr std::string_view kRuntimeMarker = "kelm-runtime";
constexpr std::string_view kHostDir = "kelm-host";
constexpr std::string_view kPlanFile = "plan.json";
constexpr std::string_view kEventsFile = "events.jsonl";

IoError not_prepared() { return IoError::other("status requires a prepared runtime layer"); }

// Up to `limit` bytes from the open file; fewer only at its end.
std::expected<std::string, IoError> read_bounded(const pfs::UniqueFd& fd, const fs::path& path, std::size_t limit) {
  // The whole limit is allocated and zero-filled up front, then cut to what was read, so the limit
  // also sets the memory cost.
  std::string out(limit, '\0');
  std::size_t filled = 0;
  // One read may return fewer bytes than asked without being at the end, so only a zero result
  // ends the loop early.
  while (filled < limit) {
    const ssize_t n = ::read(fd.get(), out.data() + filled, limit - filled);
    // A signal interrupted the call before any data arrived; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Read, path, errno)));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

// The events file's lines, each read only up to the limit, through one buffer.
class LineReader {
 public:
  // The descriptor is held by reference, so the caller must keep it alive and open for as long as
  // the reader is used.
  LineReader(const pfs::UniqueFd& fd, fs::path path) : fd_(fd), path_(std::move(path)) {}

  // The next complete line with its line feed; an empty text at the end of the file or before
  // an unfinished last line.
  std::expected<std::string, IoError> next() {
    std::string line;
    while (true) {
      // With "ab\ncd" buffered, the first call returns "ab\n" and leaves start_ at 3. The next
      // call takes "cd", finds no line feed and refills, so a line may span several chunks.
      const auto feed = buffer_.find('\n', start_);
      const std::size_t end = feed == std::string::npos ? buffer_.size() : feed + 1;
      line.append(buffer_, start_, end - start_);
      start_ = end;
      // Checked after every piece, so a line without a line feed is given up at no more than one
      // 64 KiB chunk past the limit. The line feed counts towards the limit.
      if (line.size() > kHostFileLimit) return std::unexpected(IoError::other("host event record exceeds the 1 MiB limit"));
      if (feed != std::string::npos) return line;
      auto more = read_bounded(fd_, path_, kChunk);
      if (!more) return std::unexpected(std::move(more).error());
      // An empty text can't be mistaken for a blank line, which is returned as "\n".
      if (more->empty()) return std::string();  // finished, or an unfinished last line
      buffer_ = std::move(*more);
      start_ = 0;
    }
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  const pfs::UniqueFd& fd_;
  fs::path path_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// Tells whether a record counts for this plan: it must come from the same run, be a "state" event
// and name a plug-in already in `states`. Records of earlier runs in the same file are thereby
// skipped.
bool used_record(const nlohmann::ordered_json& record, const HostPlan& plan, const PluginStates& states) {
  if (!record.is_object()) return false;
  // Gives null for a missing member and for one that is not a string, so a record with odd types
  // is ignored and does not raise a type error.
  const auto member = [&](const char* name) -> const nlohmann::ordered_json* {
    const auto found = record.find(name);
    return found != record.end() && found->is_string() ? &*found : nullptr;
  };
  const auto* run_id = member("run_id");
  const auto* event = member("event");
  const auto* plugin_id = member("plugin_id");
  return run_id && *run_id == plan.run_id && event && *event == "state" && plugin_id &&
         states.contains(plugin_id->get<std::string>());
}

// The plan's events path must name the events file of this very host directory.
bool events_belong_to(const HostPlan& plan, const fs::path& host) {
  const fs::path events(plan.events);
  if (!util::ascii_iequal(events.filename().native(), kEventsFile) || !events.has_parent_path()) return false;
  const auto parent = pfs::canonical_path(events.parent_path());
  return parent && *parent == host;
}

}  // namespace

std::expected<fs::path, IoError> prepared_host_dir(const fs::path& runtime) {
  auto layer = store::artifact_metadata(runtime);
  if (!layer) return std::unexpected(std::move(layer).error());
  if (layer->kind != pfs::FileKind::Directory) return std::unexpected(not_prepared());
  auto marker = store::artifact_metadata(runtime / kRuntimeMarker);
  if (!marker) return std::unexpected(std::move(marker).error());
  if (marker->kind != pfs::FileKind::Regular) return std::unexpected(not_prepared());
  auto canonical_runtime = pfs::canonical_path(runtime);
  if (!canonical_runtime) return std::unexpected(IoError::os(std::move(canonical_runtime).error()));
  // Built on the canonical runtime path, so that the parent comparison below compares two resolved
  // paths.
  const fs::path host = *canonical_runtime / kHostDir;
  auto host_metadata = store::artifact_metadata(host);
  if (!host_metadata) return std::unexpected(std::move(host_metadata).error());
  if (host_metadata->kind != pfs::FileKind::Directory) {
    return std::unexpected(IoError::other("host directory is not ordinary"));
  }
  auto canonical_host = pfs::canonical_path(host);
  if (!canonical_host) return std::unexpected(IoError::os(std::move(canonical_host).error()));
  // For a runtime at /a/r, a host directory that resolves to /b/kelm-host has the parent /b and is
  // refused.
  if (canonical_host->parent_path() != *canonical_runtime) {
    return std::unexpected(IoError::other("host directory resolves outside the runtime"));
  }
  return std::move(*canonical_host);
}

std::expected<pfs::UniqueFd, IoError> open_host_file(const fs::path& path) {
  const IoError not_regular = IoError::other("host file is not a regular file");
  auto metadata = store::artifact_metadata(path);
  // This looks at the name before opening; the fstat below looks at the file really opened. Both
  // are needed because another process can replace the name in between.
  if (!metadata) return std::unexpected(std::move(metadata).error());
  if (metadata->kind != pfs::FileKind::Regular) return std::unexpected(not_regular);
  auto fd = pfs::open_read(path, pfs::Links::RefuseLast, /*regular_only=*/false);
  if (!fd) return std::unexpected(IoError::os(std::move(fd).error()));
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Stat, path, errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular);
  // A hard link is an ordinary file under a second name, which refusing symbolic links does not
  // catch; only the link count shows it.
  if (st.st_nlink != 1) return std::unexpected(IoError::other("host file cannot be linked"));
  return std::move(*fd);
}

std::expected<HostPlan, IoError> read_plan(const fs::path& runtime) {
  auto host = prepared_host_dir(runtime);
  if (!host) return std::unexpected(std::move(host).error());
  const fs::path path = *host / kPlanFile;
  auto fd = open_host_file(path);
  if (!fd) return std::unexpected(std::move(fd).error());
  // One byte more than allowed is requested so that excess shows: 1048576 bytes pass, while
  // 1048577 mean the file is too large.
  auto text = read_bounded(*fd, path, kHostFileLimit + 1);
  if (!text) return std::unexpected(std::move(text).error());
  if (text->size() > kHostFileLimit) return std::unexpected(IoError::other("host plan exceeds the 1 MiB limit"));
  auto plan = HostPlan::from_json(*text);
  if (!plan) return std::unexpected(IoError::invalid_data(std::move(plan).error()));
  // Parsing settles only the JSON shape; the rules on paths, ids and order are checked here,
  // before a caller sees the plan.
  if (auto valid = plan->validate(); !valid) return std::unexpected(IoError::other(std::move(valid).error()));
  return std::move(*plan);
}

std::expected<PluginStates, IoError> states(const HostPlan& plan, const fs::path& runtime) {
  // The plan comes from the caller and need not have passed through read_plan, so it is validated
  // again.
  if (auto valid = plan.validate(); !valid) return std::unexpected(IoError::other(std::move(valid).error()));
  auto host = prepared_host_dir(runtime);
  if (!host) return std::unexpected(std::move(host).error());
  if (!events_belong_to(plan, *host)) {
    return std::unexpected(IoError::other("status events must belong to the prepared runtime"));
  }
  PluginStates out;
  // Seeds an entry for each plug-in, which also makes the keys of `out` the set of ids that
  // used_record accepts.
  for (const HostPlugin& plugin : plan.plugins) out[plugin.id] = {{"state", "not_loaded"}};
  const fs::path path = *host / kEventsFile;
  auto fd = open_host_file(path);
  // Only a missing events file means that nothing has been reported yet. A missing host directory
  // has already failed above.
  if (!fd && fd.error().not_found()) return out;
  if (!fd) return std::unexpected(std::move(fd).error());
  LineReader lines(*fd, path);
  while (true) {
    auto line = lines.next();
    if (!line) return std::unexpected(std::move(line).error());
    if (line->empty()) return out;
    nlohmann::ordered_json record;  // kept whole, members in the order written
    try {
      // A blank line is not valid JSON either, so it fails the read like any other malformed line.
      record = nlohmann::ordered_json::parse(*line);
    } catch (const nlohmann::json::parse_error& error) {
      return std::unexpected(IoError::invalid_data(error.what()));
    }
    if (!used_record(record, plan, out)) continue;
    // The id is copied out first because moving the record empties it.
    const std::string id = record["plugin_id"].get<std::string>();
    out[id] = std::move(record);
  }
}

}  // namespace kelm::plugin::deployment

/*
 * Writes new content to an exclusively created temporary file and renames it over the target as
 * the last step. The calls run in order: create, any number of writes, then commit; leaving at any
 * point before the rename goes through abandon, which closes and unlinks the temporary file. The
 * done flag records that there is nothing left to clean up, whether after a commit, an abandon or
 * a move. Staging directories draw on the same process-wide counter for their names, and the sync
 * helpers flush a directory or a whole file system.
 */
#include "kelm/platform/fs/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>

namespace kelm::platform::fs {
namespace {

// Relaxed ordering is enough: callers need distinct values, and no other data is published through
// the counter.
std::atomic<std::uint64_t> g_temp_counter{0};

// A bare name such as "a.txt" has an empty parent, and opening "" fails with ENOENT, so the
// current directory is named explicitly.
std::filesystem::path parent_or_dot(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::uint64_t next_temp_counter() { return g_temp_counter.fetch_add(1, std::memory_order_relaxed); }

// For /etc/x.conf with pid 42 and counter 7 this is /etc/x.conf.42.7.tmp. Staying in the target's
// directory matters because rename cannot cross file systems.
std::filesystem::path default_temp_path(const std::filesystem::path& target, std::uint64_t counter) {
  auto name = target.filename().string();
  name += fmt::format(".{}.{}.tmp", static_cast<std::uint32_t>(::getpid()), counter);
  return target.parent_path() / name;
}

std::expected<AtomicFile, FsError> AtomicFile::create(const std::filesystem::path& target, AtomicWriteOptions options) {
  AtomicFile file;
  file.target_ = target;
  file.durable_ = options.durable;
  // Zero attempts still means one try.
  const unsigned attempts = options.max_attempts == 0 ? 1 : options.max_attempts;
  int last_errno = EEXIST;
  for (unsigned i = 0; i < attempts; ++i) {
    const std::uint64_t counter = next_temp_counter();
    auto temp = options.temp_namer ? options.temp_namer(target, counter) : default_temp_path(target, counter);
    // O_EXCL makes the open fail when the name exists, even as a link, so another writer's
    // temporary file is never reused. A taken name leads to a new counter value in the next round.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (fd >= 0) {
      file.temp_ = std::move(temp);
      file.fd_.reset(fd);
      file.leftover_ = process::Leftover(file.temp_);
      struct stat st{};
      // open applies the umask to `mode`, while fchmod does not, so an existing target's bits
      // carry over exactly. A missing or non-regular target leaves the mode from open.
      if (options.keep_existing_mode && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);
      return file;
    }
    last_errno = errno;
    // The temporary name is the program's own business: errors name the file the caller wants.
    if (errno != EEXIST && errno != EINTR) return std::unexpected(fs_error(FsOp::Create, target, errno));
  }
  return std::unexpected(fs_error(FsOp::Create, target, last_errno));
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      fd_(std::move(o.fd_)),
      leftover_(std::move(o.leftover_)),
      durable_(o.durable_),
      done_(o.done_) {
  // The source must give up its clean-up duty, or its destructor would unlink the file that now
  // belongs to the new object.
  o.done_ = true;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
  if (this != &o) {
    // The temporary file held so far is discarded first; after the assignment nothing would
    // remember its name.
    abandon();
    target_ = std::move(o.target_);
    temp_ = std::move(o.temp_);
    fd_ = std::move(o.fd_);
    leftover_ = std::move(o.leftover_);
    durable_ = o.durable_;
    done_ = o.done_;
    o.done_ = true;
  }
  return *this;
}

AtomicFile::~AtomicFile() { abandon(); }

// Does nothing on a second call or after a commit. An object whose creation failed has an empty
// `temp_`, so nothing is unlinked. The leftover entry is released last, so that an interrupt
// before the unlink still finds it registered.
void AtomicFile::abandon() {
  if (done_) return;
  done_ = true;
  fd_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  leftover_.release();
}

std::expected<void, FsError> AtomicFile::write(std::span<const std::uint8_t> bytes) {
  return write_all(fd_, bytes, target_);
}

std::expected<void, FsError> AtomicFile::write(std::string_view text) {
  return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, FsError> AtomicFile::commit() {
  if (done_) return std::unexpected(fs_error(FsOp::Rename, temp_, target_, EBADF));
  // The data must reach the disk before the rename does; otherwise a crash could leave the
  // target's name on incomplete content.
  if (durable_ && ::fsync(fd_.get()) != 0) {
    // errno is saved first because the calls in abandon can overwrite it.
    const int e = errno;
    abandon();
    return std::unexpected(fs_error(FsOp::Sync, target_, e));
  }
  // close() can report a deferred write error (e.g. on network file systems).
  const int fd = fd_.release();
  // The descriptor was released beforehand because Linux frees it even when close fails, and a
  // second close could hit a number already reused. EINTR therefore counts as closed.
  if (::close(fd) != 0 && errno != EINTR) {
    const int e = errno;
    abandon();
    return std::unexpected(fs_error(FsOp::Write, target_, e));
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int e = errno;
    abandon();
    return std::unexpected(fs_error(FsOp::Write, target_, e));
  }
  // The temporary name is gone after the rename, so the destructor must not unlink it.
  done_ = true;
  leftover_.release();
  // An error from this step arrives when the target has already been replaced; it concerns only
  // whether the rename survives a crash.
  if (durable_) return sync_dir(parent_or_dot(target_));
  return {};
}

std::expected<void, FsError> write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                              const AtomicWriteOptions& options) {
  auto file = AtomicFile::create(target, options);
  if (!file) return std::unexpected(file.error());
  if (auto w = file->write(bytes); !w) return w;  // the destructor removes the temporary file
  return file->commit();
}

std::expected<void, FsError> write_atomically(const std::filesystem::path& target, std::string_view text,
                                              const AtomicWriteOptions& options) {
  return write_atomically(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

// mkdir fails on an existing name, so success proves the directory is new. The caller owns it and
// must move or remove it; no destructor does so.
std::expected<std::filesystem::path, FsError> create_staging_dir(const std::filesystem::path& target,
                                                                 unsigned max_attempts) {
  int last_errno = EEXIST;
  for (unsigned i = 0; i < std::max(1u, max_attempts); ++i) {
    auto name = target.filename().string();
    name += fmt::format(".{}.{}.staging", static_cast<std::uint32_t>(::getpid()), next_temp_counter());
    auto dir = target.parent_path() / name;
    if (::mkdir(dir.c_str(), 0777) == 0) return dir;
    last_errno = errno;
    if (errno != EEXIST) return std::unexpected(fs_error(FsOp::Create, dir, errno));
  }
  return std::unexpected(fs_error(FsOp::Create, target, last_errno));
}

std::expected<void, FsError> sync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(fs_error(FsOp::Open, dir, errno));
  // EINVAL means the file system has no sync for directories, which is accepted as nothing to do.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(fs_error(FsOp::Sync, dir, errno));
  return {};
}

std::expected<void, FsError> sync_file_system(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(fs_error(FsOp::Open, path, errno));
  if (::syncfs(fd.get()) != 0) return std::unexpected(fs_error(FsOp::Sync, path, errno));
  return {};
}

}  // namespace kelm::platform::fs

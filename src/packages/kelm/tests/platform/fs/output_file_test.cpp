/*
 * Writes output to each kind of path a user might name and checks what is there afterwards. A
 * table gives the path, its expected kinds and whether the text can be read back. FIFOs get a
 * reader on another thread, because writer and reader wait for each other. A regular file or a new
 * path ends as a regular file, while links, FIFOs and devices must keep their kind.
 */
#include "kelm/platform/fs/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <iostream>
#include <string>

#include "testing/temp_dir.h"

namespace kelm::platform::fs {
namespace {

using kelm::testing::slurp;
using kelm::testing::TempDir;
namespace stdfs = std::filesystem;

// Everything a reader gets from a FIFO until the writer closes it.
std::future<std::string> drain(const stdfs::path& fifo) {
  // The async policy is needed: a deferred task would start only at get(), after the writer had
  // already blocked for want of a reader.
  return std::async(std::launch::async, [fifo] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  });
}

// The path itself and what it leads to are judged apart: a link to a FIFO is {true, fifo}, the
// FIFO itself {false, fifo}.
struct Kinds {
  bool is_link;
  stdfs::file_type final_type;
};

Kinds kinds_of(const stdfs::path& path) {
  return {stdfs::is_symlink(stdfs::symlink_status(path)), stdfs::status(path).type()};
}

TEST(WriteOutputFile, ReplacesOnlyRegularFilesAndWritesDevicesFifosAndLinksInPlace) {
  TempDir dir;
  const stdfs::path regular = dir.write("report.txt", "old report");
  const stdfs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const stdfs::path device = dir / "null";
  // Device 1, 3 is the null device on Linux. Making it usually needs privileges, so failure only
  // skips its row.
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  stdfs::create_symlink(regular, dir / "link-to-regular");
  stdfs::create_symlink("fifo", dir / "link-to-fifo");  // relative to the link's own directory
  stdfs::create_symlink("missing.txt", dir / "dangling");

  // Rows share files: the link row writes to the report that the regular-file row wrote before.
  // Each row's text holds its own name, so leftovers from an earlier row cannot pass.
  struct Case {
    const char* name;
    stdfs::path path;
    Kinds after;
    bool reads_back;  // the content can be read back from the path afterwards
    bool needs_reader;
  } cases[] = {
      {"a new path", dir / "new.txt", {false, stdfs::file_type::regular}, true, false},
      {"a regular file", regular, {false, stdfs::file_type::regular}, true, false},
      {"a FIFO", fifo, {false, stdfs::file_type::fifo}, false, true},
      {"a link to a regular file", dir / "link-to-regular", {true, stdfs::file_type::regular}, true, false},
      {"a link to a FIFO", dir / "link-to-fifo", {true, stdfs::file_type::fifo}, false, true},
      {"a dangling link", dir / "dangling", {true, stdfs::file_type::regular}, true, false},
      {"a character device", device, {false, stdfs::file_type::character}, false, false},
  };
  for (const Case& c : cases) {
    if (c.path == device && !have_device) {
      std::cout << "[ SKIPPED  ] " << c.name << ": mknod is not allowed here\n";
      continue;
    }
    const std::string text = std::string("written to ") + c.name;
    // The reader starts before the write, which would otherwise wait for one. Other rows hold an
    // empty future, on which get() must not be called.
    std::future<std::string> read = c.needs_reader ? drain(c.path) : std::future<std::string>();
    ASSERT_TRUE(write_output_file(c.path, text)) << c.name;
    if (c.needs_reader) {
      // get() returns once the reader has seen the end, that is, after the writer closed the FIFO.
      EXPECT_EQ(read.get(), text) << c.name;
    }
    if (c.reads_back) {
      EXPECT_EQ(slurp(c.path), text) << c.name;
    }
    const Kinds after = kinds_of(c.path);
    // Had the write replaced the link by a regular file, the text would still read back; only this
    // check notices.
    EXPECT_EQ(after.is_link, c.after.is_link) << c.name;
    EXPECT_EQ(after.final_type, c.after.final_type) << c.name;
  }
  EXPECT_TRUE(stdfs::exists(dir / "missing.txt")) << "a dangling link's target is created";
  for (const std::string& name : kelm::testing::entry_names(dir.path()))
    EXPECT_FALSE(name.ends_with(".tmp")) << "a temporary file is left: " << name;
}

TEST(WriteOutputFile, ALoopOfLinksIsAnError) {
  TempDir dir;
  stdfs::create_symlink("b", dir / "a");
  stdfs::create_symlink("a", dir / "b");
  // "a" leads to "b" and back to "a", so there is no final target to write to. The error must come
  // without replacing the link.
  const auto written = write_output_file(dir / "a", "text");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ELOOP);
  EXPECT_TRUE(stdfs::is_symlink(stdfs::symlink_status(dir / "a")));
}

}  // namespace
}  // namespace kelm::platform::fs

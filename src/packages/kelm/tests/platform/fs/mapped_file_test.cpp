/*
 * Checks files held as memory, whether mapped or read, and the replacement of anonymous pages by
 * file pages with the same content. The MappedFile tests open a file, compare its bytes, and
 * repeat that after releasing pages or renaming another file over the path. The last test fills
 * memory, writes the same bytes to a file and maps the file over that memory while a second thread
 * keeps reading. /proc/self/maps then shows whether the file really backs it.
 */
#include "kelm/platform/fs/mapped_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "kelm/platform/allocator/page_mapping.h"
#include "testing/temp_dir.h"

namespace kelm::platform::fs {
namespace {

using kelm::testing::TempDir;

std::string content_of(const MappedFile& file) {
  const auto bytes = file.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(MappedFile, MappedAndReadFilesHoldTheSameBytes) {
  TempDir dir;
  std::string big(70000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13);
  for (const std::string& content : {std::string(), std::string("abc"), big}) {
    const auto path = dir.write("f.bin", content);
    for (const auto mode : {MappedFile::Mode::MapOrRead, MappedFile::Mode::ReadOnly}) {
      SCOPED_TRACE(content.size());
      auto file = MappedFile::open(path, mode);
      ASSERT_TRUE(file.has_value()) << file.error().display();
      EXPECT_EQ(content_of(**file), content);
      // Callers may rely on 16-byte alignment in both modes, for an empty file too.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>((*file)->bytes().data()) % 16, 0u);
      (*file)->release_resident_pages();
      EXPECT_EQ(content_of(**file), content) << "released pages read back from the file";
      // mapped() is checked only where it must be false: a mapping cannot have length zero, and
      // ReadOnly asks for none. MapOrRead may fall back to reading, so nothing is claimed for it.
      if (mode == MappedFile::Mode::ReadOnly || content.empty()) {
        EXPECT_FALSE((*file)->mapped());
      }
    }
  }
}

TEST(MappedFile, ReplacingTheFileLeavesAnOpenedOneUnchanged) {
  TempDir dir;
  const auto path = dir.write("f.bin", "first");
  auto file = MappedFile::open(path);
  ASSERT_TRUE(file.has_value());
  const auto next = dir.write("next.bin", "second, longer");
  // The rename gives the name to another inode; the old one lives on while it is still in use.
  std::filesystem::rename(next, path);
  EXPECT_EQ(content_of(**file), "first");
}

TEST(MappedFile, MissingFilesAndDirectoriesAreErrors) {
  TempDir dir;
  auto missing = MappedFile::open(dir / "absent.bin");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_FALSE(MappedFile::open(dir.path()).has_value());
}

// Whether /proc/self/maps shows `address` inside a mapping of `path`.
bool mapped_from(const void* address, const std::filesystem::path& path) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t begin = 0, end = 0;
    // Ranges are half open, so an address equal to the end belongs to a later line. The first
    // range holding the address decides, and an anonymous one has no path to end with.
    if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) != 2 || at < begin || at >= end) continue;
    return line.ends_with(path.string());
  }
  return false;
}

TEST(MappedFile, FilePagesTakeOverMemoryHoldingTheSameBytes) {
  TempDir dir;
  // File offsets of a mapping must be multiples of the page size. The 'x' bytes before this one
  // would show up if the offset were ignored.
  constexpr std::size_t kOffset = 8192;
  const std::size_t size = (std::size_t{3} << 20) + 123;  // a part page at the end
  const auto pages = platform::map_anonymous_pages(size);
  // i * 7 alone repeats every 256 bytes, making all 4 KiB pages equal. With the page number added,
  // byte 0 is 0 and byte 4096 is 1, so a page mapped to the wrong place is noticed.
  const auto expected = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + i / 4096); };
  for (std::size_t i = 0; i < size; ++i) pages[i] = expected(i);
  std::string file(kOffset, 'x');
  file.append(reinterpret_cast<const char*>(pages.data()), size);
  const auto path = dir.write("f.bin", file);
  const std::span<const std::uint8_t> bytes = pages.first(size);
  auto fd = open_read(path);
  ASSERT_TRUE(fd.has_value());

  // A reader going over the bytes meanwhile never sees anything else.
  std::atomic<bool> stop{false}, mismatch{false};
  std::thread reader([&] {
    while (!stop)
      for (std::size_t i = 0; i < size; i += 509)
        if (bytes[i] != expected(i)) mismatch = true;
  });
  auto mapped = map_file_over(bytes, *fd, kOffset, path);
  // The reader is stopped and joined before the first ASSERT, since returning with a joinable
  // thread would terminate the process.
  stop = true;
  reader.join();
  ASSERT_TRUE(mapped.has_value()) << mapped.error().display();
  EXPECT_FALSE(mismatch);
  EXPECT_TRUE(mapped_from(bytes.data(), path));
  // The last byte lies in the 123-byte part page, which must come from the file as well.
  EXPECT_TRUE(mapped_from(bytes.data() + size - 1, path));
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), size),
            std::string_view(file).substr(kOffset));
  // With regular_only off the directory opens, so the refusal comes from the mapping step.
  auto directory = open_read(dir.path(), Links::Follow, /*regular_only=*/false);
  ASSERT_TRUE(directory.has_value());
  EXPECT_FALSE(map_file_over(bytes, *directory, 0, dir.path()).has_value()) << "a directory does not map";
  // bytes is only a view into pages, so nothing may read it after this.
  platform::unmap_pages(pages);
}


}  // namespace
}  // namespace kelm::platform::fs

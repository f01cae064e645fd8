#include "platform/fs/mapped_file.h"

#include <gtest/gtest.h>

#include <string>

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
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>((*file)->bytes().data()) % 16, 0u);
      (*file)->release_resident_pages();
      EXPECT_EQ(content_of(**file), content) << "released pages read back from the file";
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

}  // namespace
}  // namespace kelm::platform::fs

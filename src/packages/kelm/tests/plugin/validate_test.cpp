/*
 * Feeds in-memory file lists to `validate` and compares either the complete list of problems or
 * the accepted package. Problems are gathered and not cut off at the first, so both their wording
 * and their order are fixed here. Accepted packages carry normalised paths and a digest that
 * depends on file names and contents but not on input order. The version directory name is built
 * from that digest.
 */
#include "kelm/plugin/store/validate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "package_builder.h"

namespace kelm::plugin::store {
namespace {

using testing::bytes_of;
using testing::manifest_text;
using testing::pe_image;

// An accepted package gives an empty list, so a table row without expected errors means success.
std::vector<std::string> texts(const std::expected<ValidatedPackage, std::vector<ImportError>>& result) {
  std::vector<std::string> out;
  if (result) return out;
  for (const ImportError& e : result.error()) out.push_back(e.display());
  return out;
}

// `entry` is the DLL path that the manifest declares, and `extra` is further TOML, used here for
// `[[files]]` tables.
PackageFile manifest_file(std::string_view entry = "bin/fonts.dll", std::string_view extra = "") {
  return {"kelm-plugin.toml", bytes_of(manifest_text("fonts", "1.0.0", entry, extra))};
}

// The image is taken by value, so cutting it short leaves the caller's copy whole for the other
// rows.
std::vector<std::uint8_t> resized(std::vector<std::uint8_t> image, std::size_t size) {
  image.resize(size);
  return image;
}

TEST(Validate, CollectsEveryProblemInOrder) {
  const std::string readme_digest = sha256_hex(bytes_of("hello"));
  // Hex digits may be written in either case, so a listed digest in capitals must still match the
  // computed lower-case one.
  std::string upper_digest = readme_digest;
  std::transform(upper_digest.begin(), upper_digest.end(), upper_digest.begin(), ::toupper);
  const std::string listed_upper = "[[files]]\npath = 'docs/readme.txt'\nsha256 = '" + upper_digest + "'\n";
  const auto dll = pe_image();
  // A PE file starts with the letters MZ, so changing the first byte is enough to spoil it.
  auto no_mz = dll;
  no_mz[0] = 'X';
  auto offset_past_end = dll;
  // The four bytes at 0x3C hold the offset of the PE header, low byte first. Setting the low byte
  // to 0xF0 points the header beyond the image.
  offset_past_end[0x3C] = 0xF0;
  // Path problems come first, in input order, then listed files, then the entry DLL. Paths are
  // normalised before comparison, so `a\b` and `a/b` collide and are both reported as `a/b`. CON
  // is a reserved device name on Windows, even with an extension. The broken UTF-8 starts at index
  // 11 because `schema = 1` and its newline fill bytes 0 to 10. With 0x40 + 5 bytes, the four-byte
  // signature at 0x40 leaves one byte for the two-byte machine field.
  const struct {
    const char* name;
    std::vector<PackageFile> files;
    std::vector<std::string> errors;
  } cases[] = {
      {"valid", {manifest_file(), {"bin/fonts.dll", dll}}, {}},
      {"manifest only below sub/",
       {{"sub/kelm-plugin.toml", manifest_file().bytes}, {"../evil", {}}, {"bin/fonts.dll", dll}},
       {"unsafe path in package: ../evil", "package has no kelm-plugin.toml at its root"}},
      {"manifest in upper case",
       {{"KELM-PLUGIN.TOML", manifest_file().bytes}, {"bin/fonts.dll", dll}},
       {"package has no kelm-plugin.toml at its root"}},
      {"a proxy loader as the entry",
       {manifest_file("version.dll"), {"version.dll", dll}},
       {"package contains another proxy loader: version.dll"}},
      {"a proxy loader below sub/, and a backup that is none",
       {manifest_file(), {"bin/fonts.dll", dll}, {"sub\\VERSION.DLL", {}}, {"version.dll.bak", {}}},
       {"package contains another proxy loader: sub/VERSION.DLL"}},
      {"paths equal but for case, or for the separator",
       {manifest_file(), {"bin/fonts.dll", dll}, {"a/B.txt", {}}, {"A/b.txt", {}}, {"a\\b", {}}, {"a/b", {}}},
       {"paths collide case-insensitively on Windows: a/B.txt vs A/b.txt",
        "paths collide case-insensitively on Windows: a/b vs a/b"}},
      {"unsafe paths, then the manifest is still checked",
       {{"../evil", {}}, {"con.txt", {}}, manifest_file()},
       {"unsafe path in package: ../evil", "unsafe path in package: con.txt",
        "entry DLL bin/fonts.dll: not found in the package"}},
      {"a listed digest in upper case matches",
       {manifest_file("bin/fonts.dll", listed_upper), {"bin/fonts.dll", dll}, {"docs/readme.txt", bytes_of("hello")}},
       {}},
      {"listed files missing or changed, after the per-file problems",
       {manifest_file("bin/fonts.dll", listed_upper + "[[files]]\npath = 'docs\\gone.txt'\nsha256 = '" + readme_digest + "'\n"),
        {"bin/fonts.dll", dll}, {"docs/readme.txt", bytes_of("hellO")}, {"x/../y", {}}},
       {"unsafe path in package: x/../y", "docs/readme.txt does not match its declared sha256",
        "manifest lists docs/gone.txt, which is not in the package"}},
      {"manifest not UTF-8",
       {{"kelm-plugin.toml", bytes_of("schema = 1\n\xC3(")}, {"bin/fonts.dll", dll}},
       {"invalid utf-8 sequence of 1 bytes from index 11"}},
      {"manifest refused by its own checks",
       {manifest_file("bin/fonts.txt"), {"bin/fonts.dll", dll}},
       {"invalid manifest: fonts: entry must be a DLL path"}},
      {"63 bytes", {manifest_file(), {"bin/fonts.dll", resized(dll, 63)}}, {"entry DLL bin/fonts.dll: not a PE image"}},
      {"no MZ", {manifest_file(), {"bin/fonts.dll", no_mz}}, {"entry DLL bin/fonts.dll: not a PE image"}},
      {"header offset past the end",
       {manifest_file(), {"bin/fonts.dll", offset_past_end}},
       {"entry DLL bin/fonts.dll: not a PE image"}},
      {"PE signature but no room for the machine",
       {manifest_file(), {"bin/fonts.dll", resized(dll, 0x40 + 5)}},
       {"entry DLL bin/fonts.dll: not a PE image"}},
      {"an i386 image",
       {manifest_file(), {"bin/fonts.dll", pe_image(0x014c)}},
       {"entry DLL bin/fonts.dll: machine type 0x014c is not AMD64"}},
  };
  // The row's name is printed on a mismatch, and the loop goes on to the remaining rows.
  for (const auto& c : cases) EXPECT_EQ(texts(validate(c.files)), c.errors) << c.name;
}

TEST(Validate, KeepsEveryFileNormalisedAndDigestsIndependentlyOfOrder) {
  const std::vector<PackageFile> files = {
      {"kelm-plugin.toml", bytes_of(manifest_text("fonts", "0.1.14"))}, {"bin\\fonts.dll", pe_image()}, {"extra.txt", bytes_of("x")}};
  const auto forward = validate(files);
  ASSERT_TRUE(forward) << texts(forward)[0];
  // The position is unchanged and only the separator differs: validation normalises paths without
  // reordering the files.
  EXPECT_EQ(forward->files[1].path, "bin/fonts.dll");
  EXPECT_EQ(forward->files.size(), 3u);  // unlisted files stay, the manifest too
  EXPECT_EQ(forward->manifest.entry.path, "bin/fonts.dll");

  // Builds the same files in reverse order. The digest must not notice, or one package could be
  // installed twice under two directory names.
  const auto backward = validate({files.rbegin(), files.rend()});
  ASSERT_TRUE(backward);
  EXPECT_EQ(backward->digest, forward->digest);
  EXPECT_EQ(backward->version_dir_name(), forward->version_dir_name());
  EXPECT_EQ(forward->version_dir_name(), "0.1.14+" + forward->digest.substr(0, 12));
  // A file under another name is other content.
  auto renamed = files;
  // The content stays the same, so a different digest shows that the path is hashed too.
  renamed[2].path = "extra2.txt";
  EXPECT_NE(validate(renamed)->digest, forward->digest);
}

TEST(Validate, PackageDigestLayout) {
  // sha256 over "a\0" sha256(x) "\n" "a/b\0" sha256(y) "\n" "b\0" sha256(z) "\n", computed
  // independently.
  const std::vector<PackageFile> files = {{"b", bytes_of("z")}, {"a/b", bytes_of("y")}, {"a", bytes_of("x")}};
  // The files are passed as b, a/b, a, while the layout above runs a, a/b, b, so the function has
  // to sort by path itself. A changed value here would change the directory names of packages
  // already installed.
  EXPECT_EQ(package_digest(files), "5bcc12e58cb3a80bfd6d9f5bc7cce096de3d8f253693dd06ad0c8673a3fca286");
}

}  // namespace
}  // namespace kelm::plugin::store

/*
 * Checks the two built-in plug-in manifests and how store::adapt turns a plain release into an
 * installable package. The tests look a manifest up by id, hand it to adapt together with release
 * files held in memory, and read back the file list, digests and manifest that come out, or the
 * validation errors when the release does not fit.
 */
#include "kelm/plugin/builtin/adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "package_builder.h"
#include "kelm/plugin/store/adapt.h"

namespace kelm::plugin::builtin {
namespace {

using store::PackageFile;
using testing::bytes_of;
using testing::pe_image;

constexpr std::string_view kUnicodeId = "net.velmora.eu4-unicode-patch";
constexpr std::string_view kMenuId = "net.velmora.eu4-menu-patch";

TEST(BuiltinAdapters, AreTheTwoPatchesInOrder) {
  const auto all = adapters();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].plugin.id, kUnicodeId);
  EXPECT_EQ(all[1].plugin.id, kMenuId);
  EXPECT_EQ(all[0].default_config().dump(), R"({"fuzzy_pinyin":0,"typo_tolerance":1})");
  EXPECT_EQ(all[1].default_config().dump(), "{}");
  // Comparing the whole vector also pins that the Unicode patch is the one entry here.
  EXPECT_EQ(all[1].load_after, std::vector<std::string>{std::string(kUnicodeId)});
  EXPECT_EQ(all[1].entry.phase, manifest::Phase::Deferred);
  ASSERT_TRUE(all[1].status);
  EXPECT_EQ(all[1].status->values.size(), 5u);
  for (const auto& m : all) {
    // The built-in manifests name no files; adapt fills the list from the release it is given.
    EXPECT_TRUE(m.files.empty());
    EXPECT_EQ(m.plugin.authors, std::vector<std::string>{"velmora"});
    EXPECT_TRUE(m.lifecycle.restart_required);
  }
}

TEST(BuiltinAdapters, LookUpByExactId) {
  const auto menu = adapter(kMenuId);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->plugin.name, "EU4 Menu Patch");
  // The lookup is case-sensitive: EU4 in place of eu4 finds nothing.
  EXPECT_FALSE(adapter("net.velmora.EU4-menu-patch"));
  EXPECT_FALSE(adapter(""));
}

// Holds one of each thing adapt must treat specially: a loader DLL at the root, a manifest of the
// release's own, and a path with backslashes.
std::vector<PackageFile> unicode_release() {
  return {
      {"plugins/eu4_unicode_patch.dll", pe_image()},
      {"version.dll", pe_image()},
      {"kelm-plugin.toml", bytes_of("schema = 1\n")},
      {"plugins\\eu4_unicode_patch\\config.ini", bytes_of("[search]\n")},
      {"README.md", bytes_of("readme")},
  };
}

TEST(BuiltinAdapters, AdaptDropsLoadersAndListsTheReleasesFiles) {
  const auto adapted = store::adapt(*adapter(kUnicodeId), unicode_release());
  ASSERT_TRUE(adapted);
  std::vector<std::string> paths;
  for (const auto& f : adapted->files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"plugins/eu4_unicode_patch.dll", "plugins/eu4_unicode_patch/config.ini",
                                             "README.md", "kelm-plugin.toml"}));
  const auto& listed = adapted->manifest.files;
  // Four files are in the package but three are listed, because the manifest cannot hold its own
  // digest.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].path, "plugins/eu4_unicode_patch.dll");
  EXPECT_EQ(listed[0].sha256, store::sha256_hex(pe_image()));
  EXPECT_EQ(listed[1].path, "plugins/eu4_unicode_patch/config.ini");
  EXPECT_EQ(listed[2].sha256, store::sha256_hex(bytes_of("readme")));
  EXPECT_EQ(adapted->manifest.plugin.id, kUnicodeId);

  // One release in one order is one package; another order lists the files otherwise.
  EXPECT_EQ(store::adapt(*adapter(kUnicodeId), unicode_release())->digest, adapted->digest);
  auto reversed = unicode_release();
  // The files are the same and only their order differs, so the digest depends on the order of the
  // listing.
  std::ranges::reverse(reversed);
  EXPECT_NE(store::adapt(*adapter(kUnicodeId), reversed)->digest, adapted->digest);
}

TEST(BuiltinAdapters, AdaptReportsWhatValidationFinds) {
  const auto wrong = store::adapt(*adapter(kUnicodeId), {{"readme.txt", bytes_of("not the release")}});
  ASSERT_FALSE(wrong);
  ASSERT_EQ(wrong.error().size(), 1u);
  EXPECT_EQ(wrong.error()[0].display(), "entry DLL plugins/eu4_unicode_patch.dll: not found in the package");
}

}  // namespace
}  // namespace kelm::plugin::builtin

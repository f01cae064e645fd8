/*
 * Converts file URIs to paths and back, covering the accepted spellings, the refused ones and the
 * escaping.
 */
#include "kelm_lsp/uri/file_uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelm_lsp::file_uri_tests {
namespace {

TEST(FileUri, ToPath) {
  // Scheme and `localhost` match in any case, and query and fragment are cut off. Another host, a
  // relative path, a broken escape or an encoded NUL gives no path.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"file:///home/u/mod", "/home/u/mod"},
      {"FILE:///a", "/a"},
      {"file://localhost/a/b", "/a/b"},
      {"file://LocalHost/a", "/a"},
      {"file:///a%20b/%C3%A9", "/a b/\xC3\xA9"},
      {"file:///a%2fb", "/a/b"},
      {"file:///a?query#frag", "/a"},
      {"file://server/share", std::nullopt},
      {"http:///a", std::nullopt},
      {"untitled:Untitled-1", std::nullopt},
      {"file:relative", std::nullopt},
      {"file://", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file:///a%00b", std::nullopt},
  };
  for (const auto& [uri, path] : cases) {
    const auto converted = uri_to_file_path(uri);
    EXPECT_EQ(converted ? std::optional<std::string>(converted->string()) : std::nullopt, path) << uri;
  }
}

TEST(FileUri, FromPathEscapesAllButUnreservedAndSlash) {
  EXPECT_EQ(file_path_to_uri("/a b/C~d-e_f.txt"), "file:///a%20b/C~d-e_f.txt");
  EXPECT_EQ(file_path_to_uri("/x/\xC3\xA9#%?"), "file:///x/%C3%A9%23%25%3F");
  // In the second path `%` itself is escaped, so `%41` travels as `%2541` and comes back as `%41`,
  // not as `A`.
  for (const std::string path : {"/a b/c", "/\xC3\xA9/%41", "/q?r#s"})
    EXPECT_EQ(uri_to_file_path(file_path_to_uri(path)), std::filesystem::path(path)) << path;
}

}  // namespace
}  // namespace kelm_lsp::file_uri_tests

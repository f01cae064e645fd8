#pragma once
// The one converter between `file` URIs and absolute paths.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelm_lsp {

// The path of a `file` URI (scheme in any case) whose host is empty or "localhost"; absent for
// another scheme or host, a bad percent escape, an escaped NUL, or a path that is not
// absolute. A query or fragment is not part of the path.
std::optional<std::filesystem::path> uri_to_file_path(std::string_view uri);

// "file://" and the absolute path with every byte but the unreserved ones and "/" escaped in
// upper-case hex.
std::string file_path_to_uri(const std::filesystem::path& path);

}  // namespace kelm_lsp

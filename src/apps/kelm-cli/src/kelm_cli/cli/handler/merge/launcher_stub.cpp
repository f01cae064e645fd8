/*
 * Gives an output directory an entry in the game launcher by writing a `kelm_{stem}.mod`
 * descriptor into the launcher's `mod` folder. The stem comes from the directory's last name, but
 * what ties a stub to its output is the `path` value inside it. Installing therefore first
 * searches the existing stubs for one with the same `path` and rewrites it, and takes the first
 * free numbered name only when none matches. Two outputs with the same last name thus get separate
 * stubs, and a repeated run reuses its own.
 */
#include "kelm_cli/cli/handler/merge/launcher_stub.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/playset/descriptor/descriptor_text.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/util/ascii.h"
#include "kelm/util/utf8_validate.h"

namespace kelm_cli::cli::handler::merge {
namespace {

namespace descriptor = kelm::playset::descriptor;

// Spelled out as ASCII ranges, so the answer does not depend on the locale, and a byte above 127
// fails whether `char` is signed or not.
bool keeps(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string io_text(const std::filesystem::path& path, const std::error_code& ec) {
  return fmt::format("cannot access {}: {}", path.string(), ec.message());
}

// "{stem}" or "{stem}_{digits}": a name that an earlier run may have taken for this stem.
bool is_stub_for(std::string_view middle, std::string_view stem) {
  // A match is only a candidate: `a_2` may be the second stub for `a` or the first for a directory
  // named `a_2`, so the caller compares the `path` as well.
  if (!middle.starts_with(stem)) return false;
  std::string_view rest = middle.substr(stem.size());
  if (rest.empty()) return true;
  return rest.size() >= 2 && rest.front() == '_' && kelm::util::is_ascii_digits(rest.substr(1));
}

}  // namespace

std::expected<std::string, std::string> launcher_stub_stem(const std::filesystem::path& output_dir) {
  // A trailing slash leaves the filename empty, so `out/pack/` takes its name from the parent path
  // and gives `pack`, as `out/pack` does.
  const std::filesystem::path normal = output_dir.lexically_normal();
  const std::filesystem::path name = normal.has_filename() ? normal.filename() : normal.parent_path().filename();
  if (name.empty() || name == "." || name == "..") return std::string("merge");
  const std::string& text = name.native();
  if (!kelm::util::is_valid_utf8(text)) {
    return std::unexpected(fmt::format("output directory name {} is not valid UTF-8, so it cannot name a launcher stub",
                                       kelm::util::to_lossy_utf8(output_dir.native())));
  }
  std::string stem;
  for (const char c : text) {
    // The UTF-8 check above guarantees that each such byte follows a lead byte, which already gave
    // one `_`: `Größe 2` becomes `Gr__e_2`.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;  // rest of a character already replaced
    stem += keeps(c) ? c : '_';
  }
  return stem;
}

std::expected<std::filesystem::path, std::string> install_launcher_stub(const std::filesystem::path& output_dir,
                                                                        const std::filesystem::path& paradox_data_dir,
                                                                        std::string_view label) {
  const std::filesystem::path stub_dir = paradox_data_dir / "mod";
  std::error_code ec;
  std::filesystem::create_directories(stub_dir, ec);
  if (ec) return std::unexpected(io_text(stub_dir, ec));
  // Resolves links and relative parts, so that the same directory reached another way still equals
  // the `path` of its earlier stub.
  std::filesystem::path canonical = std::filesystem::canonical(output_dir, ec);
  if (ec) canonical = output_dir;
  auto stem = launcher_stub_stem(output_dir);
  if (!stem) return std::unexpected(stem.error());
  auto path_text = descriptor::descriptor_path_text(canonical);
  if (!path_text) {
    return std::unexpected(fmt::format("merged output {} cannot be named in a launcher descriptor: {}",
                                       kelm::util::to_lossy_utf8(canonical.native()), descriptor::display(path_text.error())));
  }

  std::optional<std::pair<std::filesystem::path, std::string>> chosen;
  std::filesystem::directory_iterator it(stub_dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string file = it->path().filename().native();
    if (!kelm::util::is_valid_utf8(file) || file.size() < 9 || !file.starts_with("kelm_") || !file.ends_with(".mod")) continue;
    // The fixed parts take 5 + 4 = 9 bytes: `kelm_merge_2.mod` has 16, which leaves the 7 bytes of
    // `merge_2`.
    const std::string middle = file.substr(5, file.size() - 9);
    if (!is_stub_for(middle, *stem)) continue;
    // A descriptor that fails to load is passed over here, and its file name counts as taken in
    // the numbering below.
    auto earlier = descriptor::load_launcher_descriptor(it->path());
    if (earlier && earlier->path == *path_text) {
      chosen = std::pair(it->path(), middle);
      break;
    }
  }
  // A scan cut short could have missed the earlier stub, and going on would then add a second one
  // for the same output.
  if (ec) return std::unexpected(io_text(stub_dir, ec));
  // Tries `merge`, `merge_2`, `merge_3` and so on. The status does not follow links, so even a
  // dangling link counts as taken and is not replaced.
  for (std::uint64_t n = 1; !chosen; ++n) {
    const std::string middle = n == 1 ? *stem : fmt::format("{}_{}", *stem, n);
    const std::filesystem::path candidate = stub_dir / fmt::format("kelm_{}.mod", middle);
    const auto status = std::filesystem::symlink_status(candidate, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_text(candidate, ec));
    if (!std::filesystem::exists(status)) chosen = std::pair(candidate, middle);
  }
  const std::string content = fmt::format(
      "# kelm-managed launcher stub for {}\nname=\"{}\"\npath=\"{}\"\nsupported_version=\"*\"\n",
      descriptor::descriptor_comment_text(kelm::util::to_lossy_utf8(output_dir.native())),
      descriptor::escape_descriptor_value(fmt::format("{} ({})", label, chosen->second)), *path_text);
  if (auto w = kelm::platform::fs::write_atomically(chosen->first, content); !w) return std::unexpected(w.error().display());
  return chosen->first;
}

}  // namespace kelm_cli::cli::handler::merge

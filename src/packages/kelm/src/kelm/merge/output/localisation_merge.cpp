/*
 * Merges from the highest precedence down, so the first line seen for a key stays and later ones
 * are skipped. A file is read whole and scanned line by line into a shared map; then its language
 * is compared with the one set by the first file that had a header. An unreadable file or a
 * differing language ends the merge, while a file without a header adds no entries. Rendering
 * comes last and needs a language to have been set.
 */
#include "kelm/merge/output/localisation_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "kelm/platform/fs/file.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::merge::output {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLocalisationBlanks = " \t\n\f\r";

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(kLocalisationBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kLocalisationBlanks) - first + 1);
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The language of a header line ("l_english:", a comment allowed behind it), or none.
std::optional<std::string_view> header_language(std::string_view line) {
  std::string_view head = line.substr(0, line.find('#'));
  // A head of blanks only gives npos, and npos + 1 wraps to 0, which leaves the head empty.
  head = head.substr(0, head.find_last_not_of(kLocalisationBlanks) + 1);
  if (!util::is_valid_utf8(head) || head.size() < 4 || !head.starts_with("l_") || !head.ends_with(':')) {
    return std::nullopt;
  }
  // "l_english:" has 10 characters, so 7 are taken from offset 2: "english". The minimum of 4
  // above leaves at least one character.
  const std::string_view language = head.substr(2, head.size() - 3);
  if (!std::ranges::all_of(language, [](char c) { return is_ascii_alnum(c) || c == '_'; })) return std::nullopt;
  return language;
}

bool is_localisation_key(std::string_view key) {
  return !key.empty() &&
         std::ranges::all_of(key, [](char c) { return is_ascii_alnum(c) || c == '_' || c == '.' || c == '-'; });
}

bool is_utf16(std::string_view bytes) { return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"); }

struct LocalisationMerger {
  std::string_view unit_path;
  std::optional<std::pair<std::string, std::string>> language;  // (language, declaring mod)
  std::map<std::string, std::string, std::less<>> entries;
  // Map nodes do not move when entries are added, so the views hold while the map grows. A copy of
  // the merger would still have views into the original's map.
  std::vector<std::string_view> key_order;  // views into the map's keys
  std::vector<LocalisationFileLoss> losses;

  // The file's language when it has a header; its entries go in as they are scanned.
  std::optional<std::string> scan(std::string_view bytes, LocalisationFileLoss& loss) {
    if (bytes.size() >= 3 && bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(3);
    std::optional<std::string> file_language;
    std::uint64_t number = 0;
    while (!bytes.empty()) {
      const std::size_t end = std::min(bytes.find('\n'), bytes.size());
      const std::string_view line = trim_blanks(bytes.substr(0, end));
      // The last line may lack a newline; the clamp then keeps the removed prefix within the text.
      bytes.remove_prefix(std::min(end + 1, bytes.size()));
      ++number;
      if (line.empty() || line.front() == '#') continue;
      // Lines ahead of the header are passed over without counting as dropped.
      if (!file_language) {
        if (auto found = header_language(line)) file_language = std::string(*found);
        continue;
      }
      if (header_language(line)) continue;
      // The line KEY:0 "Text" has the key KEY; my key:0 "Text" is dropped because of the space.
      const std::string_view key = line.substr(0, line.find(':'));
      if (!is_localisation_key(key)) {
        if (loss.dropped_lines++ == 0) loss.first_dropped_line = number;
        continue;
      }
      // Holds within one file too: of two lines with the same key the earlier stays.
      if (entries.contains(key)) continue;
      // The indentation was trimmed, so the line is stored behind exactly one blank.
      auto [it, inserted] = entries.emplace(std::string(key), fmt::format(" {}", line));
      key_order.push_back(it->first);
    }
    return file_language;
  }

  // An error message ends the merge: the first element says whether it is a language mismatch.
  std::optional<std::pair<LocalisationMergeResult::Kind, std::string>> add(const LocalisationContributor& contributor) {
    const std::filesystem::path file = contributor.path.as_path().to_physical(contributor.root);
    auto bytes = platform::fs::read_file_text(file);
    if (!bytes) {
      return std::pair(LocalisationMergeResult::Kind::Failure,
                       fmt::format("failed to read {} ({}): {}", file.string(), contributor.mod_id, bytes.error().os_text()));
    }
    LocalisationFileLoss loss{contributor.mod_id, contributor.path.str(), 0, 0, is_utf16(*bytes)};
    const auto file_language = scan(*bytes, loss);
    // Stored before the language check, so that a mismatch still reports what this file lost.
    if (loss.dropped_lines > 0 || loss.utf16) losses.push_back(std::move(loss));
    if (!file_language) return std::nullopt;
    if (!language) {
      language.emplace(*file_language, contributor.mod_id);
    } else if (*file_language != language->first) {
      // The scan has already put this file's entries in the map; they never reach a result, as the
      // caller returns without rendering.
      return std::pair(LocalisationMergeResult::Kind::LanguageMismatch,
                       fmt::format("localisation merge overlay for {}: language mismatch ({} declares l_{}, {} "
                                   "declares l_{})",
                                   unit_path, language->second, language->first, contributor.mod_id, *file_language));
    }
    return std::nullopt;
  }

  std::string render() const {
    std::string out;
    out.reserve(64 * key_order.size() + 35);
    out += kByteOrderMark;
    out += fmt::format("l_{}:\n", language->first);
    for (const auto key : key_order) {
      out += entries.find(key)->second;
      out += '\n';
    }
    return out;
  }
};

}  // namespace

LocalisationMergeResult merge_localisation_files(std::string_view unit_path,
                                                 const std::vector<LocalisationContributor>& contributors) {
  std::vector<std::reference_wrapper<const LocalisationContributor>> ordered(contributors.begin(), contributors.end());
  // Stable, so contributors of equal precedence keep the caller's order and the earlier one wins:
  // precedences 1, 3, 3 are read as 3, 3, 1.
  std::ranges::stable_sort(ordered, std::greater<>{},
                           [](const LocalisationContributor& c) { return c.precedence; });
  LocalisationMerger merger{.unit_path = unit_path};
  LocalisationMergeResult result;
  for (const LocalisationContributor& contributor : ordered) {
    if (auto stop = merger.add(contributor)) {
      result.kind = stop->first;
      result.message = std::move(stop->second);
      result.losses = std::move(merger.losses);
      return result;
    }
  }
  // Taken before the language test, so that the failure below carries the losses as well.
  result.losses = std::move(merger.losses);
  if (!merger.language) {
    result.kind = LocalisationMergeResult::Kind::Failure;
    result.message = fmt::format("no l_<lang> header found in any contributor for {}", unit_path);
    return result;
  }
  result.bytes = merger.render();
  return result;
}

}  // namespace kelm::merge::output

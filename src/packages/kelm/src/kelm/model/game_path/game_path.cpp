/*
 * Builds validated game paths from text or native paths and takes them apart again. The parsing
 * functions all end in `validate`, and the accessors rely on its rules instead of checking again.
 * Native paths first go through `walk_native`, which folds separators that `validate` would
 * reject, and are then joined anew with "/". `from_physical` strips the root and hands the rest to
 * `from_native_relative`.
 */
#include "kelm/model/game_path/game_path.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "kelm/util/assert.h"
#include "kelm/util/unicode_case.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::model::game_path {

namespace {

using Tag = GamePathErrorKind::Tag;

// The components of a native path as the host walk yields them: a leading root marker,
// repeated separators and "." components after the first folded away.
struct NativeWalk {
  bool rooted = false;
  // Views into the walked string, which must outlive this record.
  std::vector<std::string_view> components;
};

// A "." is kept only while no component has come before it: "./a//b/./c" gives ".", "a", "b", "c".
// The root marker is recorded in `rooted` and not as a component.
NativeWalk walk_native(std::string_view s) {
  NativeWalk w;
  if (!s.empty() && s.front() == '/') w.rooted = true;
  std::size_t i = 0;
  bool first = true;
  while (i <= s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view c = s.substr(i, j - i);
    if (!c.empty() && !(c == "." && !first)) w.components.push_back(c);
    if (!c.empty()) first = false;
    i = j + 1;
  }
  return w;
}

std::string render_char(char c) {
  if (c == '\0') return "'\\0'";
  if (c == '\\') return "'\\\\'";
  return std::string("'") + c + "'";
}

}  // namespace

std::string GamePathErrorKind::display() const {
  switch (tag) {
    case Tag::Empty: return "the path is empty";
    case Tag::NonUtf8: return "a component is not valid UTF-8";
    case Tag::NotRelative: return "the path is absolute or has a platform prefix";
    case Tag::OutsideRoot: return "the path is not under its root";
    case Tag::EmptyComponent: return "the path has a trailing or repeated `/`";
    case Tag::CurrentComponent: return "the path has a `.` component";
    case Tag::ParentComponent: return "the path has a `..` component";
    case Tag::ReservedCharacter:
      return "component `" + component + "` contains " + render_char(character) +
             ", which a supported host parses as path structure";
  }
  return "invalid game path";
}

std::string GamePathError::display() const { return "invalid game path `" + input + "`: " + kind.display(); }

// The order of the tests decides which error is reported: "/a/" is `NotRelative`, and "a//.." is
// `EmptyComponent` although it also has a parent component. UTF-8 is not examined here;
// `from_native_relative` does that for native paths.
std::expected<void, GamePathErrorKind> validate(std::string_view text) {
  if (text.empty()) return std::unexpected(GamePathErrorKind::of(Tag::Empty));
  if (text.front() == '/') return std::unexpected(GamePathErrorKind::of(Tag::NotRelative));
  if (text.back() == '/' || text.find("//") != std::string_view::npos)
    return std::unexpected(GamePathErrorKind::of(Tag::EmptyComponent));
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view c = text.substr(i, j - i);
    if (c == ".") return std::unexpected(GamePathErrorKind::of(Tag::CurrentComponent));
    if (c == "..") return std::unexpected(GamePathErrorKind::of(Tag::ParentComponent));
    // A drive prefix is caught here as well: "C:/x" gives `ReservedCharacter` with component "C:"
    // and character ":", not `NotRelative`.
    for (char ch : c)
      if (ch == '\0' || ch == ':' || ch == '\\') return std::unexpected(GamePathErrorKind::reserved(std::string(c), ch));
    i = j + 1;
  }
  return {};
}

std::expected<GamePath, GamePathError> GamePath::parse(std::string_view text) {
  // The error owns a copy of the text, whereas the returned path only borrows it and must not
  // outlive it.
  if (auto ok = validate(text); !ok) return std::unexpected(GamePathError{std::string(text), std::move(ok.error())});
  return GamePath(text);
}

GamePathBuf GamePath::to_owned() const { return GamePathBuf(std::string(text_)); }

std::filesystem::path GamePath::to_physical(const std::filesystem::path& root) const {
  std::filesystem::path out = root;
  // Appending a rooted path with `/=` would discard everything before it. Validated components
  // hold no separator, so each one only extends `out`.
  for (std::string_view c : components()) out /= std::filesystem::path(std::string(c));
  return out;
}

std::vector<std::string_view> GamePath::components() const {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= text_.size()) {
    std::size_t j = text_.find('/', i);
    if (j == std::string_view::npos) j = text_.size();
    out.push_back(text_.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string_view GamePath::file_name() const {
  const std::size_t slash = text_.rfind('/');
  std::string_view name = slash == std::string_view::npos ? text_ : text_.substr(slash + 1);
  // Holds because `validate` refuses empty text and a trailing "/".
  KELM_ASSERT(!name.empty(), "a valid game path ends in a normal component");
  return name;
}

// Returned as plain text because the empty parent of a one-component path would not pass
// `validate`.
std::string_view GamePath::parent() const {
  const std::size_t slash = text_.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : text_.substr(0, slash);
}

std::optional<std::string_view> GamePath::extension() const {
  const std::string_view name = file_name();
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a name, not an extension: ".hidden" has none. "a.tar.gz" gives "gz", and
  // "a." gives an empty extension, which differs from none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Splits at the same dot as `extension`: "a.tar.gz" gives "a.tar", while ".hidden" is returned
// whole.
std::string_view GamePath::file_stem() const {
  const std::string_view name = file_name();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// `pos` is the start of the next component, one past the last "/". With prefix "common", "units",
// the 18-byte path "Common/Units/a.txt" moves it from 0 to 7 to 13, and 13 < 18 means something
// lies below. "Common/Units" itself ends with 13 against a size of 12, so it is not under the
// prefix. Bytes outside A to Z must match exactly, and an empty prefix matches every path.
bool GamePath::is_under_components_ignore_case(const std::vector<std::string_view>& prefix) const {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t pos = 0;
  for (std::string_view want : prefix) {
    // Reached when the prefix has more components than the path; without it, `substr` would throw
    // for a start beyond the end.
    if (pos > text_.size()) return false;
    std::size_t end = text_.find('/', pos);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view have = text_.substr(pos, end - pos);
    if (have.size() != want.size()) return false;
    for (std::size_t k = 0; k < have.size(); ++k)
      if (lower(have[k]) != lower(want[k])) return false;
    pos = end + 1;
  }
  return pos < text_.size();
}

std::expected<GamePathBuf, GamePathError> GamePathBuf::parse(std::string_view text) {
  if (auto ok = validate(text); !ok) return std::unexpected(GamePathError{std::string(text), std::move(ok.error())});
  return GamePathBuf(std::string(text));
}

std::expected<GamePathBuf, GamePathError> GamePathBuf::try_from(std::string&& text) {
  // The string is consumed on failure too, moving into the error. The kind holds its own copy of
  // the component, so that move does not disturb it.
  if (auto ok = validate(text); !ok) return std::unexpected(GamePathError{std::move(text), std::move(ok.error())});
  return GamePathBuf(std::move(text));
}

std::expected<GamePathBuf, GamePathError> GamePathBuf::from_native_relative(const std::filesystem::path& path) {
  const std::string& native = path.native();
  auto fail = [&](GamePathErrorKind kind) {
    return std::unexpected(GamePathError{util::to_lossy_utf8(native), std::move(kind)});
  };
  const NativeWalk walk = walk_native(native);
  if (walk.rooted) return fail(GamePathErrorKind::of(Tag::NotRelative));
  std::string joined;
  joined.reserve(native.size());
  for (std::string_view c : walk.components) {
    // Drops the one leading "." that the walk keeps, so "./a" becomes "a". A path of just "."
    // leaves nothing and fails as `Empty`.
    if (c == ".") continue;
    // ".." is passed on unchanged so that `validate` rejects it as `ParentComponent`; nothing is
    // resolved here.
    if (c != ".." && !util::is_valid_utf8(c)) return fail(GamePathErrorKind::of(Tag::NonUtf8));
    if (!joined.empty()) joined.push_back('/');
    joined.append(c);
  }
  if (auto ok = validate(joined); !ok) return fail(std::move(ok.error()));
  return GamePathBuf(std::move(joined));
}

std::expected<GamePathBuf, GamePathError> GamePathBuf::from_physical(const std::filesystem::path& root,
                                                                     const std::filesystem::path& path) {
  const NativeWalk r = walk_native(root.native());
  const NativeWalk p = walk_native(path.native());
  // The comparison is purely textual, case-sensitive and by whole components: "/g/mod" contains
  // "/g/mod/a.txt" but not "/g/mod2/a.txt". Symbolic links and ".." are not resolved.
  bool under = r.rooted == p.rooted && r.components.size() <= p.components.size();
  for (std::size_t i = 0; under && i < r.components.size(); ++i) under = r.components[i] == p.components[i];
  if (!under) return std::unexpected(GamePathError{util::to_lossy_utf8(path.native()), GamePathErrorKind::of(Tag::OutsideRoot)});
  // Stays empty when `path` equals `root`, which then fails as `Empty`, not as `OutsideRoot`.
  std::string rest;
  for (std::size_t i = r.components.size(); i < p.components.size(); ++i) {
    if (!rest.empty()) rest.push_back('/');
    rest.append(p.components[i]);
  }
  auto out = from_native_relative(std::filesystem::path(rest));
  // The inner call saw only the part below the root, so its error is changed to name the full path
  // that was offered.
  if (!out) out.error().input = util::to_lossy_utf8(path.native());
  return out;
}

std::optional<GamePathBuf> GamePathBuf::from_archived(std::string_view text) {
  if (!validate(text)) return std::nullopt;
  return GamePathBuf(std::string(text));
}

std::ostream& operator<<(std::ostream& os, GamePath path) {
  os << '"';
  for (char c : path.as_str()) {
    if (c == '"' || c == '\\') os << '\\' << c;
    else if (c == '\n') os << "\\n";
    else if (c == '\t') os << "\\t";
    else if (c == '\0') os << "\\0";
    else os << c;
  }
  return os << '"';
}

std::ostream& operator<<(std::ostream& os, const GamePathBuf& path) { return os << path.as_path(); }

std::vector<std::vector<std::string>> case_only_path_collisions(const std::vector<GamePath>& keys_in_order) {
  std::map<std::string, std::vector<std::string>> groups;
  for (GamePath key : keys_in_order) groups[util::unicode_lowercase(key.as_str())].emplace_back(key.as_str());
  std::vector<std::vector<std::string>> out;
  for (auto& [lowered, members] : groups) {
    // `unique` removes only neighbouring duplicates, so the sort must come first. A key given
    // twice in the same spelling then counts once and is no collision.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    if (members.size() >= 2) out.push_back(std::move(members));
  }
  // The map orders groups by lowered text, but the result is ordered by the original spellings:
  // the group "B", "b" comes before "aB", "ab", although "ab" sorts before "b".
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kelm::model::game_path

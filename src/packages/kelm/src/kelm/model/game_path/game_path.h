#pragma once
// Validated, portable paths relative to the root of the game or of a mod: components separated
// by "/", no root, no empty, "." or ".." component, and no character that some host reads as
// path structure (U+0000, ":" and "\"). They compare and order by their bytes, case-sensitively.

#include <compare>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::model::game_path {

struct GamePathErrorKind {
  enum class Tag : std::uint8_t {
    Empty,
    NonUtf8,
    NotRelative,
    OutsideRoot,
    EmptyComponent,
    CurrentComponent,
    ParentComponent,
    ReservedCharacter,
  };

  Tag tag = Tag::Empty;
  // Only for ReservedCharacter: a copy of the component and the first reserved character in it.
  std::string component;
  char character = 0;

  static GamePathErrorKind of(Tag tag) { return GamePathErrorKind{tag, {}, 0}; }
  static GamePathErrorKind reserved(std::string component, char character) {
    return GamePathErrorKind{Tag::ReservedCharacter, std::move(component), character};
  }

  std::string display() const;

  friend bool operator==(const GamePathErrorKind&, const GamePathErrorKind&) = default;
};

struct GamePathError {
  // The text that was offered; a native path rendered as text (invalid UTF-8 replaced).
  std::string input;
  GamePathErrorKind kind;

  // "invalid game path `{input}`: {kind}"
  std::string display() const;

  friend bool operator==(const GamePathError&, const GamePathError&) = default;
};

// Success, or the kind of the first rule the text breaks.
std::expected<void, GamePathErrorKind> validate(std::string_view text);

class GamePathBuf;

// A borrowed view of validated text.
class GamePath {
 public:
  static std::expected<GamePath, GamePathError> parse(std::string_view text);

  std::string_view as_str() const { return text_; }
  GamePathBuf to_owned() const;
  // The root with each component appended in order; the text is used unchanged.
  std::filesystem::path to_physical(const std::filesystem::path& root) const;

  std::vector<std::string_view> components() const;
  std::string_view file_name() const;
  // Everything before the last "/"; empty for a one-component path.
  std::string_view parent() const;
  // Text after the last "." of the file name; none when there is no "." or the only one is
  // the name's first character.
  std::optional<std::string_view> extension() const;
  std::string_view file_stem() const;
  // True when the path lies strictly below the directory named by `prefix`, ASCII letters
  // compared ignoring case.
  bool is_under_components_ignore_case(const std::vector<std::string_view>& prefix) const;

  friend bool operator==(GamePath a, GamePath b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(GamePath a, GamePath b) { return a.text_.compare(b.text_) <=> 0; }

 private:
  friend class GamePathBuf;
  explicit GamePath(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// An owned validated path. Maps keyed by GamePathBuf with `std::less<>` can be searched with a
// GamePath.
class GamePathBuf {
 public:
  static std::expected<GamePathBuf, GamePathError> parse(std::string_view text);
  // Keeps the given string (no copy).
  static std::expected<GamePathBuf, GamePathError> try_from(std::string&& text);
  static std::expected<GamePathBuf, GamePathError> from_native_relative(const std::filesystem::path& path);
  // The physical path relative to `root`, compared component by component.
  static std::expected<GamePathBuf, GamePathError> from_physical(const std::filesystem::path& root,
                                                                 const std::filesystem::path& path);
  // A string kept in a cache or snapshot record; none when it is not a valid game path.
  static std::optional<GamePathBuf> from_archived(std::string_view text);

  GamePath as_path() const { return GamePath(text_); }
  operator GamePath() const { return as_path(); }  // NOLINT: borrowing is the point
  std::string_view as_str() const { return text_; }
  const std::string& str() const { return text_; }
  std::string into_string() && { return std::move(text_); }

  friend bool operator==(const GamePathBuf& a, const GamePathBuf& b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const GamePathBuf& a, const GamePathBuf& b) {
    return a.text_.compare(b.text_) <=> 0;
  }
  friend bool operator==(const GamePathBuf& a, GamePath b) { return a.as_path() == b; }
  friend std::strong_ordering operator<=>(const GamePathBuf& a, GamePath b) { return a.as_path() <=> b; }

 private:
  friend class GamePath;
  explicit GamePathBuf(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

std::ostream& operator<<(std::ostream& os, GamePath path);
std::ostream& operator<<(std::ostream& os, const GamePathBuf& path);

// The groups of keys that differ only in letter case (full Unicode lower-case mapping), each
// sorted bytewise without duplicates, groups of two or more only, groups sorted.
std::vector<std::vector<std::string>> case_only_path_collisions(const std::vector<GamePath>& keys_in_order);

template <typename Map>
std::vector<std::vector<std::string>> case_only_path_collisions_of(const Map& map) {
  std::vector<GamePath> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(static_cast<GamePath>(entry.first));
  return case_only_path_collisions(keys);
}

}  // namespace kelm::model::game_path

template <>
struct std::hash<kelm::model::game_path::GamePath> {
  std::size_t operator()(kelm::model::game_path::GamePath p) const noexcept {
    return std::hash<std::string_view>{}(p.as_str());
  }
};
template <>
struct std::hash<kelm::model::game_path::GamePathBuf> {
  std::size_t operator()(const kelm::model::game_path::GamePathBuf& p) const noexcept {
    return std::hash<std::string_view>{}(p.as_str());
  }
};

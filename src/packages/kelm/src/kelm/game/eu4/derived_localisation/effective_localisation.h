#pragma once
// The playset's localisation texts by language and key, the first text met for a pair winning:
// files are added from the highest precedence down.
//
// Memory: the base game alone holds some 57 MB of localisation. The entries of one added file are
// kept together in one shared text, and the tables hold views into it, rather than two heap
// strings per entry.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/localisation/localisation_entries.h"
#include "kelm/util/shared_text.h"

namespace kelm::game::eu4::derived_localisation {

class EffectiveLocalisation {
 public:
  using KeyTexts = std::map<std::string_view, std::string_view, std::less<>>;

  // Every entry of a localisation file's raw bytes, in file order; bytes that cannot be decoded
  // add nothing.
  void add_file(std::string_view bytes);
  // The same for a file's entries decoded beforehand (possibly on another thread).
  void add_entries(std::span<const script::localisation::LocalisationEntry> entries);
  // Stored only when the language has no text for the key yet.
  void insert(std::string_view language, std::string_view key, std::string_view text);

  std::optional<std::string_view> get(std::string_view language, std::string_view key) const;
  // Some language holds the key.
  bool defines(std::string_view key) const;

  const std::map<std::string, KeyTexts, std::less<>>& languages() const { return languages_; }
  // The bytes of the stored keys and texts.
  std::size_t stored_bytes() const;

 private:
  struct Entry {
    std::string_view language;
    std::string_view key;
    std::string_view text;
  };
  // Copies the entries into one shared text and stores views of it. Precondition: none of the
  // (language, key) pairs is stored yet, and no two are equal.
  void store(const std::vector<Entry>& entries);
  bool holds(std::string_view language, std::string_view key) const;

  std::map<std::string, KeyTexts, std::less<>> languages_;
  std::vector<util::SharedText> storage_;
};

}  // namespace kelm::game::eu4::derived_localisation

/*
 * Keeps override texts by key and then by optional language, where an absent language is the entry
 * that serves as fallback for all of them. Unlike the effective localisation, a later insert
 * replaces an earlier one.
 */
#include "kelm/game/eu4/derived_localisation/text_overrides.h"

namespace kelm::game::eu4::derived_localisation {

void TextOverrides::insert(std::optional<std::string_view> language, std::string_view key, std::string_view text) {
  auto texts = keys_.find(key);
  if (texts == keys_.end()) texts = keys_.emplace(std::string(key), std::map<std::optional<std::string>, std::string>{}).first;
  std::optional<std::string> owned_language;
  if (language) owned_language.emplace(*language);
  texts->second.insert_or_assign(std::move(owned_language), std::string(text));
}

std::optional<std::string_view> TextOverrides::get(std::string_view language, std::string_view key) const {
  const auto texts = keys_.find(key);
  if (texts == keys_.end()) return std::nullopt;
  // The exact language is tried first, so a general text never hides a specific one, whichever was
  // inserted first.
  if (const auto exact = texts->second.find(std::string(language)); exact != texts->second.end()) return exact->second;
  if (const auto any = texts->second.find(std::nullopt); any != texts->second.end()) return any->second;
  return std::nullopt;
}

}  // namespace kelm::game::eu4::derived_localisation

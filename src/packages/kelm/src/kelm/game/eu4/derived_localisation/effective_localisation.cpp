/*
 * Builds the per-language lookup tables in which the first text stored for a key stays. Both
 * add_entries and insert filter out pairs already held and pass the rest to store, which packs
 * keys and texts into one shared block and indexes views of it. Since nothing is replaced, files
 * must be added from the highest precedence down.
 */
#include "kelm/game/eu4/derived_localisation/effective_localisation.h"

#include <set>
#include <utility>

#include "kelm/game/eu4/script/localisation/localisation_entries.h"

namespace kelm::game::eu4::derived_localisation {

void EffectiveLocalisation::add_file(std::string_view bytes) {
  add_entries(script::localisation::parse_localisation_entries(bytes));
}

void EffectiveLocalisation::add_entries(std::span<const script::localisation::LocalisationEntry> parsed) {
  std::vector<Entry> fresh;
  // `holds` sees only what is already stored, and this batch is stored at the end, so repeats
  // within the batch need their own set.
  std::set<std::pair<std::string_view, std::string_view>> taken;
  for (const auto& entry : parsed) {
    if (holds(entry.language, entry.key) || !taken.emplace(entry.language, entry.key).second) continue;
    fresh.push_back(Entry{entry.language, entry.key, entry.value});
  }
  store(fresh);
}

void EffectiveLocalisation::insert(std::string_view language, std::string_view key, std::string_view text) {
  if (!holds(language, key)) store({Entry{language, key, text}});
}

// An empty text that is stored is still found; only a missing language or key gives none.
std::optional<std::string_view> EffectiveLocalisation::get(std::string_view language, std::string_view key) const {
  const auto table = languages_.find(language);
  if (table == languages_.end()) return std::nullopt;
  const auto text = table->second.find(key);
  if (text == table->second.end()) return std::nullopt;
  return text->second;
}

bool EffectiveLocalisation::defines(std::string_view key) const {
  for (const auto& [language, texts] : languages_)
    if (texts.contains(key)) return true;
  return false;
}

// Counts key and text bytes only, without language names or the tables' own nodes.
std::size_t EffectiveLocalisation::stored_bytes() const {
  std::size_t bytes = 0;
  for (const util::SharedText& block : storage_) bytes += block.size();
  return bytes;
}

bool EffectiveLocalisation::holds(std::string_view language, std::string_view key) const {
  return get(language, key).has_value();
}

void EffectiveLocalisation::store(const std::vector<Entry>& entries) {
  if (entries.empty()) return;
  std::string joined;
  std::size_t size = 0;
  for (const Entry& entry : entries) size += entry.key.size() + entry.text.size();
  joined.reserve(size);
  for (const Entry& entry : entries) joined.append(entry.key).append(entry.text);
  // The views must come from the stored block, because `joined` is gone when the function returns.
  const util::SharedText& block = storage_.emplace_back(joined);
  std::size_t at = 0;
  // Walks the block in the order it was joined: `ab`/`xyz` and `c`/`de` form `abxyzcde`, with
  // views starting at 0, 2, 5 and 6.
  for (const Entry& entry : entries) {
    const std::string_view key = block.view().substr(at, entry.key.size());
    at += entry.key.size();
    const std::string_view text = block.view().substr(at, entry.text.size());
    at += entry.text.size();
    auto table = languages_.find(entry.language);
    if (table == languages_.end()) table = languages_.emplace(std::string(entry.language), KeyTexts{}).first;
    table->second.emplace(key, text);
  }
}

}  // namespace kelm::game::eu4::derived_localisation

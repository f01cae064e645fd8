/*
 * Reads the event files of one mod after another into an index from event id to the event's parsed
 * block. The parsed files are kept beside the index, since its entries point into them.
 */
#include "event_table.h"

#include <algorithm>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/platform/fs/file.h"

namespace kelm_fake_game {

namespace parser = kelm::game::eu4::script::parser;
namespace fs = std::filesystem;

void EventTable::add_mod(const fs::path& mod_dir) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(mod_dir / "events", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".txt" && it->is_regular_file(ec)) files.push_back(it->path());
  // Directory order is unspecified; sorting makes the winner predictable when two files define one
  // id.
  std::ranges::sort(files);
  for (const auto& path : files) add_file(path, "events/" + path.filename().string());
}

void EventTable::add_file(const fs::path& path, std::string relative) {
  auto text = kelm::platform::fs::read_file_text(path);
  if (!text) return;
  // The fake trusts its inputs to parse; the parser recovers from what it can and the statements
  // it kept are run as they are.
  auto parsed = parser::parse_clausewitz_content(relative, *text);
  // Held by pointer so that growth of files_ moves only the pointers and the block addresses
  // stored in events_ stay valid.
  files_.push_back(std::make_unique<parser::AstFile>(std::move(parsed.first)));
  for (const auto& statement : files_.back()->statements) {
    if (statement.key() != "country_event" || !statement.value().is_block()) continue;
    for (const auto& field : statement.value().items()) {
      if (field.key() == "id" && field.value().is_scalar()) {
        // A repeated id overwrites the earlier entry, within a file as well.
        events_.insert_or_assign(field.value().scalar().as_text(), EventDefinition{&statement.value(), relative});
        break;
      }
    }
  }
}

const EventDefinition* EventTable::find(std::string_view id) const {
  const auto it = events_.find(id);
  return it == events_.end() ? nullptr : &it->second;
}

}  // namespace kelm_fake_game

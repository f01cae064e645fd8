// Test collection over a real mod's event files on one thread. With --annotate every top-level
// country_event that declares hidden = yes and is_triggered_only = yes first gets a
// `#test(tag = SWE, time = 1444.11.11)` comment line, so each such event yields a case.
// Last line:
//   files=F annotated=A cases=C diagnostics=D seconds=S peak_rss_mb=M
// Usage: kelm_bench_test_collect MOD [--annotate]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/collect/collect.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "support/script_files.h"

namespace fs = std::filesystem;
namespace collect = kelm_test::collect;

namespace {

using kelm::bench::peak_rss_mb;

// The leading newline lets the comment start its own line even when the event follows other text
// on the same line, and the trailing one keeps `country_event` from becoming part of the comment.
constexpr std::string_view kAnnotation = "\n#test(tag = SWE, time = 1444.11.11)\n";

// Takes the descriptor's name when the file exists, loads and holds a non-empty name; in every
// other case the last component of the root's path stands in.
std::string mod_name(const fs::path& root) {
  if (fs::is_regular_file(root / "descriptor.mod"))
    if (auto descriptor = kelm::playset::descriptor::load_descriptor(root / "descriptor.mod");
        descriptor && !descriptor->name.empty())
      return descriptor->name;
  return fs::absolute(root).lexically_normal().filename().string();
}

// A null pointer counts as "not yes", so lookup results can be passed in unchecked. The tests must
// keep this order, since each one guards the access after it.
bool is_yes(const kelm::game::eu4::script::parser::AstValue* value) {
  return value != nullptr && value->is_scalar() && value->scalar().is_bool() && value->scalar().flag();
}

// The text with an annotation line put before every event an annotation may target; adds their
// number to `annotated`.
std::string annotated(const std::string& path, const std::string& text, std::size_t& annotated) {
  // The span offsets used below index into this same `text`, so the parse and the splice must work
  // on one unchanged string.
  const auto [file, problems] = kelm::game::eu4::script::parser::parse_clausewitz_content(path, text);
  std::vector<std::size_t> starts;
  for (const auto& statement : file.statements) {
    // Only the file's outermost statements are looked at, so a `country_event` inside another
    // block, such as an option that fires one, gets no annotation.
    if (!statement.is_assignment() || statement.key() != "country_event" || !statement.value().is_block()) continue;
    const auto items = statement.value().items();
    if (is_yes(collect::unique_assignment(items, "hidden")) && is_yes(collect::unique_assignment(items, "is_triggered_only")))
      starts.push_back(statement.span().start.offset);
  }
  // Splices in one pass. With starts 10 and 50 it copies bytes 0 to 9, an annotation, bytes 10 to
  // 49, an annotation, then the rest. The starts must ascend, as they do in statement order,
  // because `start - copied` is unsigned.
  std::string out;
  out.reserve(text.size() + starts.size() * kAnnotation.size());
  std::size_t copied = 0;
  for (const std::size_t start : starts) {
    out.append(text, copied, start - copied);
    out += kAnnotation;
    copied = start;
  }
  // Copies the tail after the last event, or the whole text when no event qualified.
  out.append(text, copied);
  annotated += starts.size();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // The flag may stand before or after the mod path; erasing it leaves the path as the one
  // argument the next check demands.
  const bool annotate = std::ranges::find(args, "--annotate") != args.end();
  std::erase(args, "--annotate");
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: %s MOD [--annotate]\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  const fs::path root(args[0]);
  const std::string name = mod_name(root);

  std::vector<collect::TestSource> sources;
  std::size_t annotations = 0;
  for (const char* folder : {"events", "tests"}) {
    // A mod may lack either folder, and the recursive iterator would throw on a missing one.
    if (!fs::is_directory(root / folder)) continue;
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder))
      if (entry.is_regular_file() && entry.path().extension() == ".txt")
        paths.push_back(fs::relative(entry.path(), root).generic_string());
    // Directory iteration has no specified order; sorting gives the collector the same source
    // order on every run.
    std::ranges::sort(paths);
    for (const std::string& path : paths) {
      std::string text = kelm::game::eu4::text::decode_paradox_bytes(kelm::bench::read_bytes(root / path)).into_string();
      // Annotating happens while loading, so its extra parse stays out of the measured time.
      if (annotate) text = annotated(path, text, annotations);
      auto rel = kelm_annotation::source::RelPath::make(path);
      // A path that `RelPath::make` rejects is left out of `sources`, and so out of the printed
      // files= figure.
      if (!rel) continue;
      sources.push_back(collect::TestSource{name, std::move(*rel), std::move(text), path.starts_with("tests/")});
    }
  }

  // The clock covers collection alone; reading, decoding and annotating are already done.
  const auto start = std::chrono::steady_clock::now();
  const collect::Collection collection = collect::collect(sources);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("files=%zu annotated=%zu cases=%zu diagnostics=%zu seconds=%.3f peak_rss_mb=%.0f\n", sources.size(),
              annotations, collection.cases.size(), collection.diagnostics.size(), seconds, peak_rss_mb());
  return 0;
}

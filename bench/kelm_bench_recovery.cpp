// Times the recovery pass on one thread, through the parse entry that runs it:
//   (a) base-game script files, each with one token deleted, inserted or duplicated (a fixed
//       seed picks the files, the tokens and the edits);
//   (b) random bytes and random token soup of 4 KB, 64 KB and 1 MB.
// One line per group of (b) and one for (a) go to standard output, each with a digest of what the
// pass made of its inputs (every diagnostic with its repair or isolation, and the statement
// count), so that two builds can be told to decide alike; the last line reads
//   files=N seconds=S worst_ms=W worst_bytes=B mb_per_s=X
// over every input of (a) and (b), the worst being the slowest single input. Times are the
// thread's CPU time (one thread does all the work), which a busy machine inflates less than
// wall time.
// Usage: kelm_bench_recovery GAME [--files N] [--seed S]

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/hash/blake3.h"
#include "support/script_files.h"
#include "kelm/util/ascii.h"

namespace fs = std::filesystem;
namespace parser = kelm::game::eu4::script::parser;

namespace {

struct Totals {
  std::size_t files = 0;
  std::size_t bytes = 0;
  double seconds = 0;
  double worst_seconds = 0;
  std::size_t worst_bytes = 0;
  std::size_t recovered = 0;  // inputs the recovery pass gave a result for
  kelm::platform::hash::Blake3Hasher outcomes;  // what each input was read as, in input order

  void add(const Totals& t) {
    files += t.files;
    bytes += t.bytes;
    seconds += t.seconds;
    recovered += t.recovered;
    if (t.worst_seconds > worst_seconds) {
      worst_seconds = t.worst_seconds;
      worst_bytes = t.worst_bytes;
    }
  }
};

double thread_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Parses `text` as the game's script (the recovery pass runs when the first pass needs it).
void time_one(std::string_view text, Totals& totals) {
  const double start = thread_seconds();
  const parser::ParsedStatements parsed = parser::parse_clausewitz_statements(parser::ScriptSyntax::Clausewitz, text);
  const double seconds = thread_seconds() - start;
  ++totals.files;
  totals.bytes += text.size();
  totals.seconds += seconds;
  if (std::any_of(parsed.diagnostics.begin(), parsed.diagnostics.end(),
                  [](const parser::ParseDiagnostic& d) { return d.repair || d.isolation; }))
    ++totals.recovered;
  std::ostringstream outcome;
  outcome << parsed.statements.size() << '\n';
  for (const parser::ParseDiagnostic& d : parsed.diagnostics) outcome << d << '\n';
  totals.outcomes.update(outcome.str());
  if (seconds > totals.worst_seconds) {
    totals.worst_seconds = seconds;
    totals.worst_bytes = text.size();
  }
}

// One token of `text` deleted, duplicated, or followed by a copy of another token.
std::string mutate(std::string_view text, std::mt19937_64& rng) {
  const auto tokens = parser::tokenize(text, parser::ScriptSyntax::Clausewitz).tokens;
  std::vector<const parser::Token*> real;
  for (const auto& t : tokens)
    if (t.kind != parser::TokenKind::Newline && t.kind != parser::TokenKind::Eof) real.push_back(&t);
  if (real.empty()) return std::string(text);
  const parser::Token& at = *real[rng() % real.size()];
  const std::size_t begin = at.span.start.offset;
  const std::size_t end = at.span.end.offset;
  std::string out(text.substr(0, begin));
  switch (rng() % 3) {
    case 0: break;  // deleted
    case 1: out.append(text.substr(begin, end - begin)).append(" ").append(text.substr(begin, end - begin)); break;
    default: {
      const parser::Token& other = *real[rng() % real.size()];
      out.append(text.substr(other.span.start.offset, other.span.end.offset - other.span.start.offset))
          .append(" ")
          .append(text.substr(begin, end - begin));
      break;
    }
  }
  out.append(text.substr(end));
  return out;
}

std::string random_bytes(std::size_t size, std::mt19937_64& rng) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

// Script-shaped noise: keys, values, braces and line breaks in random order, some indented.
std::string token_soup(std::size_t size, std::mt19937_64& rng) {
  static constexpr std::string_view kPieces[] = {
      "key", "value", "=", "=", "{", "{", "}", "}", "\n", "\n", "\n\t", "\n\t\t", "12", "-1.5", "\"text\"", "yes",
      "# note\n", "owner", "limit", "any_owned_province", "ROOT", "\"open", "=="};
  std::string out;
  while (out.size() < size) {
    out.append(kPieces[rng() % std::size(kPieces)]);
    out.push_back(' ');
  }
  out.resize(size);
  return out;
}

void print_group(const char* name, const Totals& t) {
  std::printf("%s files=%zu bytes=%zu recovered=%zu seconds=%.3f worst_ms=%.2f ns_per_byte=%.1f mb_per_s=%.2f digest=%s\n",
              name, t.files, t.bytes, t.recovered, t.seconds, t.worst_seconds * 1e3,
              t.seconds * 1e9 / static_cast<double>(t.bytes), static_cast<double>(t.bytes) / 1e6 / t.seconds,
              t.outcomes.finalize_hex().substr(0, 16).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s GAME [--files N] [--seed S]\n", argv[0]);
    return 2;
  }
  const fs::path game = argv[1];
  std::size_t wanted = 1000;
  std::uint64_t seed = 39;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--files") wanted = std::stoul(argv[i + 1]);
    if (flag == "--seed") seed = std::stoull(argv[i + 1]);
  }
  std::mt19937_64 rng(seed);

  // (a) The game's own script (the recovery pass never runs for Lua), decoded as the loader does.
  std::vector<std::string> paths;
  for (std::string& p : kelm::bench::list_script_files(game))
    if (kelm::util::ascii_lowercase(fs::path(p).extension().string()) != ".lua") paths.push_back(std::move(p));
  std::shuffle(paths.begin(), paths.end(), rng);
  if (paths.size() > wanted) paths.resize(wanted);
  std::sort(paths.begin(), paths.end());
  Totals game_files;
  for (const std::string& relative : paths) {
    const std::string bytes = kelm::bench::read_bytes(game / relative);
    const auto decoded = kelm::game::eu4::text::decode_paradox_bytes(bytes);
    time_one(mutate(decoded.view(), rng), game_files);
  }
  print_group("game_files_one_token", game_files);

  // (b) Noise of three sizes, four inputs of each kind and size.
  Totals all = game_files;
  for (const std::size_t size : {std::size_t{4} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
    Totals bytes_group, soup_group;
    for (int i = 0; i < 4; ++i) {
      time_one(random_bytes(size, rng), bytes_group);
      time_one(token_soup(size, rng), soup_group);
    }
    print_group(fmt::format("random_bytes_{}k", size >> 10).c_str(), bytes_group);
    print_group(fmt::format("token_soup_{}k", size >> 10).c_str(), soup_group);
    all.add(bytes_group);
    all.add(soup_group);
  }
  std::printf("files=%zu seconds=%.3f worst_ms=%.2f worst_bytes=%zu mb_per_s=%.2f\n", all.files, all.seconds,
              all.worst_seconds * 1e3, all.worst_bytes, static_cast<double>(all.bytes) / 1e6 / all.seconds);
  return 0;
}

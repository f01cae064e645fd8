// A stand-in for libFuzzer's main where the compiler has no -fsanitize=fuzzer (GCC). It replays
// every corpus input, then feeds seeded random mutations of them to LLVMFuzzerTestOneInput for
// a bounded number of runs, so that a run with a given seed is the same run every time. There is
// no coverage feedback; the mutations lean on the bytes that matter to text and binary readers.
//
// Flags follow libFuzzer's spelling, so scripts and ctest can drive either build alike:
//   -runs=N  -seed=N  -max_len=N  -max_total_time=SECONDS  -artifact_prefix=PATH  [corpus dir|file]...
// A crash (sanitizer report, abort, uncaught exception) writes the input to
// <artifact_prefix>crash-<hash> before the process dies.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Provided by the sanitizer runtime when there is one: called before a sanitizer ends the process.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

using Input = std::vector<std::uint8_t>;

struct Options {
  std::uint64_t runs = 10'000;
  std::uint64_t seed = 1;
  std::size_t max_len = 0;  // 0: 4 KiB or the largest corpus input, whichever is larger
  double max_total_time = 0;
  std::string artifact_prefix;
  std::vector<std::filesystem::path> corpus;
};

// The input being run, for the crash handlers; they may only make async-signal-safe calls.
const Input* g_current = nullptr;
char g_crash_path[4096];

void save_current_input() {
  static volatile std::sig_atomic_t saved = 0;
  if (saved || g_current == nullptr) return;
  saved = 1;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::uint8_t byte : *g_current) hash = (hash ^ byte) * 0x100000001b3ULL;
  char* end = g_crash_path + std::strlen(g_crash_path);
  for (int shift = 60; shift >= 0; shift -= 4) *end++ = "0123456789abcdef"[(hash >> shift) & 0xF];
  *end = '\0';
  const int fd = ::open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  for (std::size_t done = 0; done < g_current->size();) {
    const ssize_t n = ::write(fd, g_current->data() + done, g_current->size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const char note[] = "\n== fuzz driver: crashing input written to ";
  [[maybe_unused]] ssize_t ignored = ::write(2, note, sizeof note - 1);
  ignored = ::write(2, g_crash_path, std::strlen(g_crash_path));
  ignored = ::write(2, "\n", 1);
}

extern "C" void on_abort(int signal) {
  save_current_input();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void install_crash_handlers(const std::string& artifact_prefix) {
  const std::string prefix = artifact_prefix + "crash-";
  std::snprintf(g_crash_path, sizeof g_crash_path - 17, "%s", prefix.c_str());
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(save_current_input);
  std::signal(SIGABRT, on_abort);
  std::set_terminate([] {
    save_current_input();
    std::abort();
  });
}

bool parse_flag(std::string_view arg, std::string_view name, std::string& value) {
  if (!arg.starts_with('-') || !arg.substr(1).starts_with(name) || arg.size() <= name.size() + 1 ||
      arg[name.size() + 1] != '=')
    return false;
  value = std::string(arg.substr(name.size() + 2));
  return true;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    if (parse_flag(arg, "runs", value)) options.runs = std::stoull(value);
    else if (parse_flag(arg, "seed", value)) options.seed = std::stoull(value);
    else if (parse_flag(arg, "max_len", value)) options.max_len = std::stoull(value);
    else if (parse_flag(arg, "max_total_time", value)) options.max_total_time = std::stod(value);
    else if (parse_flag(arg, "artifact_prefix", value)) options.artifact_prefix = value;
    else if (arg.starts_with('-')) std::fprintf(stderr, "fuzz driver: ignoring unknown flag %s\n", argv[i]);
    else options.corpus.emplace_back(arg);
  }
  return options;
}

Input read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Corpus files in name order, so that a seed names the same run on every machine.
std::vector<Input> load_corpus(const std::vector<std::filesystem::path>& roots) {
  std::vector<std::filesystem::path> files;
  for (const auto& root : roots) {
    if (std::filesystem::is_directory(root)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (std::filesystem::is_regular_file(root)) {
      files.push_back(root);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Input> corpus;
  for (const auto& file : files) corpus.push_back(read_file(file));
  return corpus;
}

// Bytes that steer text and record readers: delimiters, quotes, comment and line marks,
// byte-order-mark and UTF-8 lead bytes, and the extremes of a length field.
constexpr std::uint8_t kInterestingBytes[] = {'{',  '}',  '=',  '"',  '#',  '\n', '\r', '\\', ' ',  '\t', ':',
                                              '$',  '[',  ']',  '<',  '>',  '-',  '.',  '/',  '0',  '\0', 0x7F,
                                              0x80, 0xBF, 0xC0, 0xC3, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xFE, 0xFF};

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::size_t max_len) : rng_(seed), max_len_(max_len) {}

  Input mutate(const std::vector<Input>& corpus) {
    Input input = corpus.empty() ? Input{} : corpus[below(corpus.size())];
    const std::size_t steps = 1 + below(8);
    for (std::size_t i = 0; i < steps; ++i) mutate_once(input, corpus);
    if (input.size() > max_len_) input.resize(max_len_);
    return input;
  }

 private:
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::uint8_t interesting() { return kInterestingBytes[below(std::size(kInterestingBytes))]; }

  void mutate_once(Input& input, const std::vector<Input>& corpus) {
    const std::size_t pos = below(input.size() + 1);
    switch (below(input.empty() ? 2 : 9)) {
      case 0:  // insert an interesting byte
        input.insert(input.begin() + pos, interesting());
        break;
      case 1:  // insert a random byte
        input.insert(input.begin() + pos, static_cast<std::uint8_t>(below(256)));
        break;
      case 2:  // flip a bit
        input[below(input.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 3:  // overwrite with an interesting byte
        input[below(input.size())] = interesting();
        break;
      case 4: {  // erase a range
        const std::size_t at = below(input.size());
        input.erase(input.begin() + at, input.begin() + at + 1 + below(std::min<std::size_t>(16, input.size() - at)));
        break;
      }
      case 5: {  // repeat a short range many times: deep nesting, long lines, long runs
        const std::size_t at = below(input.size());
        const std::size_t len = 1 + below(std::min<std::size_t>(8, input.size() - at));
        const Input chunk(input.begin() + at, input.begin() + at + len);
        const std::size_t times = 1 + below(std::max<std::size_t>(1, max_len_ / len / 2));
        for (std::size_t t = 0; t < times && input.size() + len <= max_len_; ++t)
          input.insert(input.begin() + at, chunk.begin(), chunk.end());
        break;
      }
      case 6: {  // splice in a piece of another corpus input
        if (corpus.empty()) break;
        const Input& other = corpus[below(corpus.size())];
        if (other.empty()) break;
        const std::size_t at = below(other.size());
        const std::size_t len = 1 + below(other.size() - at);
        input.insert(input.begin() + pos, other.begin() + at, other.begin() + at + len);
        break;
      }
      case 7: {  // overwrite a little-endian word with an extreme value (lengths, counts, tags)
        if (input.size() < 4) break;
        const std::size_t at = below(input.size() - 3);
        const std::uint32_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
        const std::uint32_t value = values[below(std::size(values))];
        for (int b = 0; b < 4; ++b) input[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
        break;
      }
      default:  // truncate
        input.resize(below(input.size() + 1));
        break;
    }
  }

  std::mt19937_64 rng_;
  std::size_t max_len_;
};

void run_one(const Input& input) {
  g_current = &input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  g_current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  install_crash_handlers(options.artifact_prefix);
  const std::vector<Input> corpus = load_corpus(options.corpus);
  if (options.max_len == 0) {
    options.max_len = 4096;
    for (const Input& input : corpus) options.max_len = std::max(options.max_len, input.size());
  }

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  run_one(Input{});
  for (const Input& input : corpus) run_one(input);

  Mutator mutator(options.seed, options.max_len);
  std::uint64_t runs = 0;
  for (; runs < options.runs; ++runs) {
    if (options.max_total_time > 0 && elapsed() >= options.max_total_time) break;
    run_one(mutator.mutate(corpus));
  }
  std::fprintf(stderr, "%s: %zu corpus inputs, %llu mutated runs (seed %llu) in %.1f s\n",
               std::filesystem::path(argv[0]).filename().c_str(), corpus.size(),
               static_cast<unsigned long long>(runs), static_cast<unsigned long long>(options.seed), elapsed());
  return 0;
}

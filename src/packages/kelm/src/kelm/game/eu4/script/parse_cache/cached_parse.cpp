#include "kelm/game/eu4/script/parse_cache/cached_parse.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "kelm/game/eu4/script/parse_cache/entry.h"
#include "kelm/game/eu4/script/parse_cache/layout.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/logging/log.h"
#include "kelm/platform/cache_store/atomic_write.h"
#include "kelm/platform/cache_store/read_buffer.h"

namespace kelm::game::eu4::script::parse_cache {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "kelm::parse_cache";

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The generation directory held open per thread, so that entries are opened relative to it:
// "3f/a9/<key>.bin" is resolved from the directory instead of walking the whole cache path for
// every file. A directory removed and created anew under the same path (a cache clean in
// another process) leaves a stale descriptor; that shows as a failed open, after which the
// entry is looked up by its full path and the descriptor is opened again. Whatever directory a
// descriptor ends up naming, an entry read through it is only a hit when it holds this version
// and key, so a stale directory can cost a miss but never a wrong result.
class GenerationDir {
 public:
  int fd_for(const fs::path& dir) {
    if (!fd_.valid() || dir.native() != path_) {
      path_ = dir.native();
      fd_ = platform::fs::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return fd_.get();
  }
  void forget() { fd_ = platform::fs::UniqueFd(); }

 private:
  std::string path_;
  platform::fs::UniqueFd fd_;
};

// "3f/a9/3fa9….bin": the entry file of `key` relative to its generation directory.
std::string relative_entry_path(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 10);
  out.append(key.substr(0, 2)).push_back('/');
  out.append(key.substr(2, 2)).push_back('/');
  out.append(key).append(".bin");
  return out;
}

// The stored first-pass result for `key`, or nullopt on any kind of miss.
std::optional<parser::ParsedStatements> lookup(const fs::path& generation_dir, std::string_view key) {
  // Entries are read per file by the thousand: one buffer per thread, reused. It is kept up to
  // 32 MiB (entries run to about eight times their script's size); a larger one is given back.
  thread_local platform::cache_store::ReadBuffer buffer;
  thread_local GenerationDir dir;
  struct Trim {
    ~Trim() { buffer.release_if_larger_than(32u << 20); }
  } trim;
  std::optional<platform::cache_store::ReadBuffer::OpenRead> read;
  if (const int dir_fd = dir.fd_for(generation_dir); dir_fd >= 0 && key.size() >= 4)
    read = buffer.read_file_keep_open_at(dir_fd, relative_entry_path(key).c_str());
  if (!read) {
    read = buffer.read_file_keep_open(entry_path(generation_dir, key));
    if (!read) return std::nullopt;
    dir.forget();
  }
  auto result = decode_parse_cache_result(read->bytes, kParseCacheVersion, key);
  if (!result) {
    KELM_DEBUG(kLogTarget, "parse cache entry {} is unreadable, parsing again: {}", entry_path(generation_dir, key).string(),
               result.error().display());
    return std::nullopt;
  }
  if (!*result) {
    KELM_DEBUG(kLogTarget, "parse cache entry {} is of another version or key, parsing again", entry_path(generation_dir, key).string());
    return std::nullopt;
  }
  // Refreshing the time on use makes eviction drop the least recently used entries first.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ::futimens(read->fd.get(), times);
  return std::move(*result);
}

void store(const fs::path& entry_file, std::string_view key, const parser::ParsedStatements& first_pass) {
  // Failures are ignored: the cache only saves work, the parse result stands either way.
  std::error_code ec;
  fs::create_directories(entry_file.parent_path(), ec);
  if (ec) return;
  const auto bytes = encode_parse_cache_entry(kParseCacheVersion, key, first_pass);
  (void)platform::cache_store::write_atomically(entry_file, bytes);
}

// `text_of()` gives the decoded text; it is asked only on a miss or for recovery.
template <typename TextOf>
CachedParse parse_cached(const fs::path& generation_dir, std::string_view relative_path,
                         std::span<const std::uint8_t> raw_bytes, TextOf&& text_of,
                         const parser::CandidateScorer* scorer) {
  const parser::ScriptSyntax syntax = parser::script_syntax_for_path_text(relative_path);
  const std::string key = parse_cache_key(syntax == parser::ScriptSyntax::Lua ? "lua" : "clausewitz", raw_bytes);

  CachedParse out;
  std::optional<parser::ParsedStatements> parsed = lookup(generation_dir, key);
  out.cache_hit = parsed.has_value();
  if (!parsed) {
    parsed = parser::parse_unrecovered_statements(syntax, text_of());
    store(entry_path(generation_dir, key), key, *parsed);
  }

  if (!parsed->diagnostics.empty() && syntax != parser::ScriptSyntax::Lua && parsed->has_unrepaired_error())
    recover_for_path(relative_path, text_of(), *parsed, scorer);

  out.file = parser::AstFile{std::string(relative_path), std::move(parsed->statements)};
  out.diagnostics = std::move(parsed->diagnostics);
  return out;
}

}  // namespace

CachedParse parse_clausewitz_bytes_cached_in(const fs::path& generation_dir, std::string_view relative_path,
                                             std::span<const std::uint8_t> raw_bytes,
                                             const parser::CandidateScorer* scorer) {
  std::optional<text::MaybeOwned> text;
  const auto text_of = [&]() -> std::string_view {
    if (!text) text = text::decode_paradox_bytes(as_chars(raw_bytes));
    return text->view();
  };
  return parse_cached(generation_dir, relative_path, raw_bytes, text_of, scorer);
}

CachedParse parse_clausewitz_bytes_cached(std::string_view relative_path, std::span<const std::uint8_t> raw_bytes,
                                          const parser::CandidateScorer* scorer) {
  return parse_clausewitz_bytes_cached_in(parser_cache_root(), relative_path, raw_bytes, scorer);
}

CachedParse parse_clausewitz_decoded_cached(std::string_view relative_path, std::span<const std::uint8_t> raw_bytes,
                                            std::string_view decoded, const parser::CandidateScorer* scorer) {
  return parse_cached(parser_cache_root(), relative_path, raw_bytes, [decoded] { return decoded; }, scorer);
}

}  // namespace kelm::game::eu4::script::parse_cache

#include "kelm/game/eu4/script/parser/recovery/recovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <unordered_map>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/recovery/edit_screen.h"
#include "kelm/game/eu4/script/parser/recovery/line_profile.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::parser {

namespace {

using model::document::Isolation;
using model::document::LineRange;
using model::document::RepairProposal;
using model::document::SourceRepair;
using model::document::SourceRepairEdit;
using model::document::SourceRepairEvidence;
using recovery::EditScreen;
using recovery::RunEdit;
using recovery::column_one_count;
using recovery::indentation_penalty;
using recovery::LineProfile;

// Work allowed for one run, in token units; bounds the pass regardless of file size.
constexpr std::uint64_t kBudget = 30'000'000;
// A definition may be read together with up to this many following ones (the cut may split a
// definition at badly indented inner keys).
constexpr std::size_t kWindow = 64;
constexpr std::size_t kMaxScoredGroups = 6;
constexpr std::size_t kMaxProposals = 3;

enum class EditKind { Remove, InsertClose, InsertOpen };

struct Candidate {
  EditKind kind;
  std::size_t index;  // relative to the definition
};

struct Accepted {
  Candidate candidate;
  std::vector<AstStatement> statements;
  std::size_t moved = 0;
  std::size_t indent = 0;
  Span position;
  bool at_diagnostic = false;
};

struct Group {
  std::vector<std::size_t> members;  // indices into the accepted list, in acceptance order
  std::size_t best = 0;              // index into the accepted list
  std::size_t best_indent = 0;
};

struct RepairRecord {
  SourceRepairEdit edit;
  std::size_t index;  // absolute token index
  SourceRepairEvidence evidence;
  Span position;
  SpanRange removed;  // the removed brace, for removals
};

struct IsolationRecord {
  ParseDiagnostic diagnostic;
  std::size_t begin;
  std::size_t end;
};

bool is_key_at(std::span<const Token> tokens, std::size_t i) {
  return i + 1 < tokens.size() && is_key_kind(tokens[i].kind) &&
         (tokens[i + 1].kind == TokenKind::Equals || tokens[i + 1].kind == TokenKind::OpenBrace);
}

bool all_repaired(const std::vector<ParseDiagnostic>& diagnostics) {
  return std::all_of(diagnostics.begin(), diagnostics.end(), [](const ParseDiagnostic& d) { return d.repair; });
}

// Whether every diagnostic has a repair or reports the nesting limit.
bool repaired_but_for_nesting(const std::vector<ParseDiagnostic>& diagnostics) {
  return std::all_of(diagnostics.begin(), diagnostics.end(),
                     [](const ParseDiagnostic& d) { return d.repair || is_nesting_limit(d); });
}

bool only_comments(const std::vector<AstStatement>& statements) {
  return std::all_of(statements.begin(), statements.end(), [](const AstStatement& s) { return s.is_comment(); });
}

bool one_assignment_among_comments(const std::vector<AstStatement>& statements) {
  std::size_t assignments = 0;
  for (const auto& s : statements) {
    if (s.is_assignment())
      ++assignments;
    else if (!s.is_comment())
      return false;
  }
  return assignments == 1;
}

// The set of (statement start, parent start) pairs of every assignment and item, sorted.
void collect_shape(std::span<const AstStatement> list, std::uint64_t parent, std::vector<std::uint64_t>& out) {
  for (const auto& s : list) {
    if (s.is_comment()) continue;
    const std::uint64_t start = s.span().start.offset;
    out.push_back(((start + 1) << 32) | parent);
    collect_shape(s.value().items(), start + 1, out);
  }
}

std::vector<std::uint64_t> shape_of(const std::vector<AstStatement>& statements) {
  std::vector<std::uint64_t> shape;
  collect_shape(statements, 0, shape);
  std::sort(shape.begin(), shape.end());
  shape.erase(std::unique(shape.begin(), shape.end()), shape.end());
  return shape;
}

std::size_t symmetric_difference_size(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::size_t i = 0, j = 0, n = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      ++i;
      ++j;
    } else if (a[i] < b[j]) {
      ++i;
      ++n;
    } else {
      ++j;
      ++n;
    }
  }
  return n + (a.size() - i) + (b.size() - j);
}

// Whether two trial parses make the same script once comments are passed over, at every depth.
// Two edits that differ only in which block a commented-out line lands in (a `#}` left from an
// older version of the file) give the same script; read as competing, nothing could tell them
// apart and the definition would be lost.
bool reads_the_same_past_comments(std::span<const AstStatement> a, std::span<const AstStatement> b) {
  // Lists of different lengths differ without a walk into their blocks: most readings that
  // differ at all have moved a statement from one block to another.
  const auto not_comment = [](const AstStatement& s) { return !s.is_comment(); };
  if (std::ranges::count_if(a, not_comment) != std::ranges::count_if(b, not_comment)) return false;
  auto ia = a.begin();
  auto ib = b.begin();
  for (;; ++ia, ++ib) {
    while (ia != a.end() && ia->is_comment()) ++ia;
    while (ib != b.end() && ib->is_comment()) ++ib;
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (ia->kind() != ib->kind() || ia->key() != ib->key()) return false;
    const AstValue& va = ia->value();
    const AstValue& vb = ib->value();
    if (va.kind() != vb.kind()) return false;
    if (va.is_scalar() ? !(va.scalar() == vb.scalar()) : !reads_the_same_past_comments(va.items(), vb.items()))
      return false;
  }
}

SourceRepairEdit edit_of(const Candidate& c, std::span<const Token> def) {
  switch (c.kind) {
    case EditKind::Remove:
      return def[c.index].kind == TokenKind::CloseBrace ? SourceRepairEdit::RemovedClosingBrace
                                                        : SourceRepairEdit::RemovedOpeningBrace;
    case EditKind::InsertClose: return SourceRepairEdit::InsertedClosingBrace;
    case EditKind::InsertOpen: return SourceRepairEdit::InsertedOpeningBrace;
  }
  return SourceRepairEdit::RemovedClosingBrace;
}

SpanRange end_line_of_last_real_token(std::span<const Token> run) {
  for (std::size_t i = run.size(); i > 0; --i)
    if (run[i - 1].kind != TokenKind::Newline) return run[i - 1].span;
  return run.empty() ? SpanRange{} : run.front().span;
}

class Recovery {
 public:
  Recovery(std::string_view text, const std::vector<ParseDiagnostic>& first, const CandidateScorer* scorer)
      : text_(text), first_(first), scorer_(scorer), profile_(text) {}

  std::optional<ParsedStatements> run() {
    if (!tokenize_full()) return std::nullopt;
    for (const auto& d : first_) diagnostic_offsets_.push_back(d.span.start.offset);
    std::sort(diagnostic_offsets_.begin(), diagnostic_offsets_.end());
    cut_definitions();
    full_screen_.emplace(tokens_);
    std::size_t k = 0;
    while (k < def_starts_.size()) {
      auto next = process(k);
      if (!next) return std::nullopt;
      k = *next;
    }
    return assemble();
  }

 private:
  bool charge(std::uint64_t units) {
    if (units > budget_) return false;
    budget_ -= units;
    return true;
  }

  bool is_diagnostic_offset(std::uint64_t offset) const {
    return std::binary_search(diagnostic_offsets_.begin(), diagnostic_offsets_.end(), offset);
  }

  // Step 1: the full token list, with the first unterminated string closed at its line end.
  bool tokenize_full() {
    const auto unterminated = std::find_if(first_.begin(), first_.end(), [](const ParseDiagnostic& d) {
      return d.code == ParseDiagnosticCode::UnterminatedString;
    });
    if (unterminated != first_.end()) {
      TokenizeResult r = tokenize(text_, ScriptSyntax::Clausewitz, unterminated->span.start.offset);
      if (!r.diagnostics.empty()) return false;
      tokens_ = std::move(r.tokens);
      string_diagnostic_ = ParseDiagnostic{
          ParseDiagnosticCode::UnterminatedString, std::string(messages::kStringClosedAtLineEnd),
          unterminated->span, SourceRepair{SourceRepairEdit::ClosedStringAtLineEnd, SourceRepairEvidence::OnlyReading},
          std::nullopt};
    } else {
      tokens_ = tokenize(text_, ScriptSyntax::Clausewitz).tokens;
    }
    return true;
  }

  std::size_t eof_index() const { return tokens_.size() - 1; }

  void cut_definitions() {
    def_starts_.push_back(0);
    if (tokens_.size() >= 3) {
      for (std::size_t i = 1; i < eof_index(); ++i) {
        if (tokens_[i - 1].kind == TokenKind::Newline && tokens_[i].span.start.column == 1 && is_key_at(tokens_, i))
          def_starts_.push_back(i);
      }
    }
    if (eof_index() == 0) def_starts_.clear();  // nothing but the end of the text
    for (std::size_t s : def_starts_)
      def_keys_.push_back(is_key_at(tokens_, s) ? std::optional<std::string_view>(tokens_[s].text) : std::nullopt);
    for (std::size_t k = 0; k < def_keys_.size(); ++k)
      if (def_keys_[k]) first_def_of_key_.try_emplace(*def_keys_[k], k);
  }

  std::size_t def_end(std::size_t k) const { return k + 1 < def_starts_.size() ? def_starts_[k + 1] : eof_index(); }

  std::span<const Token> run_of(std::size_t begin, std::size_t end) const {
    return std::span<const Token>(tokens_).subspan(begin, end - begin);
  }

  // A trial parse of a run; the Eof takes the start position of the token that follows the run.
  ParsedStatements trial(std::span<const Token> run, Span eof_at) {
    scratch_.assign(run.begin(), run.end());
    return trial_of_scratch(eof_at);
  }

  // A trial parse of the tokens in `scratch_`, which are left as they were. One buffer serves
  // every trial: a pass over a long definition makes many, and each would otherwise allocate.
  ParsedStatements trial_of_scratch(Span eof_at) {
    scratch_.push_back(Token{TokenKind::Eof, false, {}, SpanRange{eof_at, eof_at}});
    ParsedStatements parsed = parse_token_stream(scratch_);
    scratch_.pop_back();
    return parsed;
  }

  // Processes definition k; returns the index of the next definition to process, none on failure.
  std::optional<std::size_t> process(std::size_t k) {
    const std::size_t s = def_starts_[k];
    // Step 5: windows of up to 65 definitions.
    const std::size_t last = std::min(k + kWindow, def_starts_.size() - 1);
    std::optional<std::vector<AstStatement>> read_to_nesting_limit;
    for (std::size_t j = k; j <= last; ++j) {
      const std::size_t e = def_end(j);
      if (!charge(e - s)) return std::nullopt;
      if (!full_screen_->balanced(s, e)) continue;
      ParsedStatements p = trial(run_of(s, e), tokens_[e].span.start);
      if (all_repaired(p.diagnostics)) {
        append_output(std::move(p.statements));
        return j + 1;
      }
      if (j == k && repaired_but_for_nesting(p.diagnostics)) read_to_nesting_limit = std::move(p.statements);
    }
    // A balanced definition whose only unrepaired fault is a block beyond the nesting limit
    // stays as the parser reads it: every brace edit would unbalance it, so no edit can read,
    // and the parser's reading keeps the levels within the limit where leaving the definition
    // out would lose them all.
    if (read_to_nesting_limit) {
      append_output(std::move(*read_to_nesting_limit));
      kept_past_nesting_limit_ = true;
      return k + 1;
    }
    return repair_definition(k);
  }

  void append_output(std::vector<AstStatement> statements) {
    for (auto& st : statements) output_.push_back(std::move(st));
  }

  std::vector<Candidate> candidates_of(std::span<const Token> def) const {
    std::vector<Candidate> out;
    const std::size_t L = def.size();
    for (std::size_t i = 0; i < L; ++i)
      if (def[i].kind == TokenKind::OpenBrace || def[i].kind == TokenKind::CloseBrace)
        out.push_back({EditKind::Remove, i});
    for (std::size_t g = 1; g <= L; ++g)
      if (g == L || (def[g - 1].kind == TokenKind::Newline && def[g].kind != TokenKind::Newline))
        out.push_back({EditKind::InsertClose, g});
    for (std::size_t i = 0; i < L; ++i) {
      if (def[i].kind != TokenKind::Equals) continue;
      std::size_t n = i + 1;
      while (n < L && def[n].kind == TokenKind::Comment) ++n;
      if (n == L || def[n].kind == TokenKind::Newline) out.push_back({EditKind::InsertOpen, i});
    }
    return out;
  }

  static Span position_of(const Candidate& c, std::span<const Token> def, Span def_end_at) {
    switch (c.kind) {
      case EditKind::Remove: return def[c.index].span.start;
      case EditKind::InsertClose: return c.index < def.size() ? def[c.index].span.start : def_end_at;
      case EditKind::InsertOpen: return def[c.index].span.end;
    }
    return def_end_at;
  }

  // The definition with the edit made, into `out`.
  static void apply(const Candidate& c, std::span<const Token> def, Span def_end_at, std::vector<Token>& out) {
    out.assign(def.begin(), def.end());
    const Span at = position_of(c, def, def_end_at);
    switch (c.kind) {
      case EditKind::Remove: out.erase(out.begin() + static_cast<std::ptrdiff_t>(c.index)); break;
      case EditKind::InsertClose:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(c.index),
                   Token{TokenKind::CloseBrace, false, {}, SpanRange{at, at}});
        break;
      case EditKind::InsertOpen:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(c.index) + 1,
                   Token{TokenKind::OpenBrace, false, {}, SpanRange{at, at}});
        break;
    }
  }

  static RunEdit run_edit_of(const Candidate& c) {
    switch (c.kind) {
      case EditKind::Remove: return {c.index, RunEdit::Insert::None, c.index + 1};
      case EditKind::InsertClose: return {c.index, RunEdit::Insert::CloseBrace, c.index};
      case EditKind::InsertOpen: return {c.index + 1, RunEdit::Insert::OpenBrace, c.index + 1};
    }
    return {};
  }

  // Whether a first-pass diagnostic starts in the byte range [lo, hi).
  bool diagnostic_within(std::uint64_t lo, std::uint64_t hi) const {
    const auto it = std::lower_bound(diagnostic_offsets_.begin(), diagnostic_offsets_.end(), lo);
    return it != diagnostic_offsets_.end() && *it < hi;
  }

  // Criteria (a), (b), (c): fully repaired, one assignment among comments, no more tokens at
  // column 1 inside blocks than the unedited definition had. Before a file's first key there
  // may be no assignment at all: there, comments alone are a clean reading too (a brace left
  // among commented-out lines, in a file commented out whole).
  static bool readable(const ParsedStatements& p, std::span<const Token> edited, std::size_t baseline_column_one,
                       bool keyed) {
    return all_repaired(p.diagnostics) &&
           (one_assignment_among_comments(p.statements) || (!keyed && only_comments(p.statements))) &&
           column_one_count(edited) <= baseline_column_one;
  }

  // Steps 6 to 9 for a definition that no window reads cleanly.
  std::optional<std::size_t> repair_definition(std::size_t k) {
    const std::size_t s = def_starts_[k];
    const std::size_t e = def_end(k);
    const std::span<const Token> def = run_of(s, e);
    const std::size_t L = def.size();
    const Span end_at = tokens_[e].span.start;

    const std::vector<Candidate> candidates = candidates_of(def);

    if (!charge(L)) return std::nullopt;
    const ParsedStatements baseline = trial(def, end_at);
    const std::vector<std::uint64_t> baseline_shape = shape_of(baseline.statements);
    const std::size_t baseline_column_one = column_one_count(def);

    const EditScreen screen(def);
    // Only the candidates that the screen lets through are charged: a long definition has tens of
    // thousands of candidates, of which the screen passes a handful. Each of them is tried, so a
    // search the rest of the budget cannot pay for all of would spend it and end without an
    // answer: it is not begun (a one-definition .gui file with a brace missing took seconds).
    std::vector<Candidate> screened;
    for (const Candidate& c : candidates)
      if (screen.may_read_as_one_assignment(run_edit_of(c))) screened.push_back(c);
    if (static_cast<std::uint64_t>(screened.size()) * (L + 1) > budget_) return std::nullopt;
    std::vector<Accepted> accepted;
    std::vector<Group> groups;
    for (const Candidate& c : screened) {
      if (!charge(L + 1)) return std::nullopt;
      apply(c, def, end_at, scratch_);
      ParsedStatements p = trial_of_scratch(end_at);
      const std::span<const Token> edited = scratch_;
      if (!readable(p, edited, baseline_column_one, def_keys_[k].has_value())) continue;
      Accepted a;
      a.candidate = c;
      a.moved = symmetric_difference_size(shape_of(p.statements), baseline_shape);
      a.indent = indentation_penalty(edited, profile_);
      a.position = position_of(c, def, end_at);
      a.at_diagnostic = is_diagnostic_offset(a.position.offset);
      a.statements = std::move(p.statements);
      const std::size_t idx = accepted.size();
      accepted.push_back(std::move(a));
      auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& grp) {
        return reads_the_same_past_comments(accepted[grp.members.front()].statements, accepted[idx].statements);
      });
      if (g == groups.end()) {
        groups.push_back(Group{{idx}, idx, accepted[idx].indent});
      } else {
        g->members.push_back(idx);
        const Accepted& best = accepted[g->best];
        const Accepted& now = accepted[idx];
        if (now.indent < best.indent || (now.indent == best.indent && now.at_diagnostic && !best.at_diagnostic))
          g->best = idx;
        g->best_indent = std::min(g->best_indent, now.indent);
      }
    }

    auto take = [&](const Group& g, SourceRepairEvidence evidence) {
      Accepted& a = accepted[g.best];
      RepairRecord r{edit_of(a.candidate, def), s + a.candidate.index, evidence, a.position, {}};
      if (a.candidate.kind == EditKind::Remove) r.removed = def[a.candidate.index].span;
      repairs_.push_back(r);
      order_.push_back({false, repairs_.size() - 1});
      append_output(std::move(a.statements));
      return k + 1;
    };
    auto first_moved = [&](const Group& g) { return accepted[g.members.front()].moved; };

    if (groups.size() == 1) return take(groups[0], SourceRepairEvidence::OnlyReading);
    if (groups.size() > 1 && scorer_) {
      std::stable_sort(groups.begin(), groups.end(),
                       [&](const Group& a, const Group& b) { return first_moved(a) < first_moved(b); });
      if (groups.size() > kMaxScoredGroups) {
        std::size_t lowest = 0;
        for (std::size_t i = 1; i < groups.size(); ++i)
          if (groups[i].best_indent < groups[lowest].best_indent) lowest = i;
        if (lowest >= kMaxScoredGroups) std::swap(groups[lowest], groups[kMaxScoredGroups - 1]);
        groups.resize(kMaxScoredGroups);
      }
      if (!charge(static_cast<std::uint64_t>(L) * 64 * groups.size())) return std::nullopt;
      std::vector<std::uint64_t> scores;
      for (const Group& g : groups) scores.push_back((*scorer_)(accepted[g.members.front()].statements));
      const std::uint64_t best_score = *std::min_element(scores.begin(), scores.end());
      std::vector<Group> kept;
      for (std::size_t i = 0; i < groups.size(); ++i)
        if (scores[i] == best_score) kept.push_back(std::move(groups[i]));
      groups = std::move(kept);
      if (groups.size() == 1) return take(groups[0], SourceRepairEvidence::OnlySchemaValid);
    }
    if (groups.size() > 1) {
      std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        if (first_moved(a) != first_moved(b)) return first_moved(a) < first_moved(b);
        return a.best_indent < b.best_indent;
      });
      bool clear = first_moved(groups[1]) != first_moved(groups[0]);
      for (std::size_t i = 1; clear && i < groups.size(); ++i)
        if (2 * groups[i].best_indent < groups[0].best_indent) clear = false;
      if (clear) return take(groups[0], SourceRepairEvidence::SmallestChange);
    }

    std::vector<RepairProposal> proposals;
    for (std::size_t i = 0; i < groups.size() && i < kMaxProposals; ++i) {
      const Accepted& a = accepted[groups[i].best];
      proposals.push_back(RepairProposal{edit_of(a.candidate, def), a.position.line, a.position.column,
                                         a.position.offset});
    }
    return isolate(k, baseline, baseline_column_one, std::move(proposals));
  }

  // Step 9: leave out the smallest readable part of the definition, else all of it.
  std::optional<std::size_t> isolate(std::size_t k, const ParsedStatements& baseline, std::size_t baseline_column_one,
                                     std::vector<RepairProposal> proposals) {
    const std::size_t s = def_starts_[k];
    const std::size_t e = def_end(k);
    const std::span<const Token> def = run_of(s, e);
    const std::size_t L = def.size();
    const Span end_at = tokens_[e].span.start;
    if (!def_keys_[k]) return std::nullopt;
    const std::string key(*def_keys_[k]);

    auto line_start = [&](std::size_t i) {
      return i > 0 && def[i - 1].kind == TokenKind::Newline && def[i].kind != TokenKind::Newline;
    };
    struct Part {
      std::size_t begin, end;
    };
    std::vector<Part> parts;
    for (std::size_t i = 1; i < L; ++i) {
      if (!line_start(i) || !is_key_at(tokens_, s + i)) continue;
      const std::size_t line = def[i].span.start.line;
      if (!profile_.trusted(line)) continue;
      const std::size_t D = *profile_.depth(line);
      std::size_t end = L;
      bool passed = false;
      for (std::size_t j = i + 1; j < L; ++j) {
        if (!line_start(j)) continue;
        const std::size_t lj = def[j].span.start.line;
        if (!profile_.trusted(lj) || *profile_.depth(lj) > D) continue;
        if (!passed && *profile_.depth(lj) == D && def[j].kind == TokenKind::CloseBrace) {
          passed = true;
          continue;
        }
        end = j;
        break;
      }
      parts.push_back({i, end});
    }

    std::optional<std::size_t> chosen;
    bool chosen_at_diagnostic = false;
    std::vector<AstStatement> chosen_statements;
    const EditScreen screen(def);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const Part& part = parts[p];
      if (!screen.may_read_as_one_assignment({part.begin, RunEdit::Insert::None, part.end})) continue;
      if (!charge(L + 1)) return std::nullopt;
      scratch_.assign(def.begin(), def.begin() + static_cast<std::ptrdiff_t>(part.begin));
      scratch_.insert(scratch_.end(), def.begin() + static_cast<std::ptrdiff_t>(part.end), def.end());
      ParsedStatements trial_parse = trial_of_scratch(end_at);
      if (!readable(trial_parse, scratch_, baseline_column_one, true)) continue;
      const std::uint64_t lo = def[part.begin].span.start.offset;
      const std::uint64_t hi = def[part.end - 1].span.end.offset;
      const bool at_diagnostic = diagnostic_within(lo, hi);
      const std::size_t size = part.end - part.begin;
      bool better = !chosen;
      if (chosen) {
        const std::size_t best_size = parts[*chosen].end - parts[*chosen].begin;
        better = size < best_size || (size == best_size && at_diagnostic && !chosen_at_diagnostic);
      }
      if (better) {
        chosen = p;
        chosen_at_diagnostic = at_diagnostic;
        chosen_statements = std::move(trial_parse.statements);
      }
    }

    if (chosen) {
      const Part& part = parts[*chosen];
      const auto first_unrepaired = std::find_if(baseline.diagnostics.begin(), baseline.diagnostics.end(),
                                                 [](const ParseDiagnostic& d) { return !d.repair; });
      const ParseDiagnosticCode code =
          first_unrepaired == baseline.diagnostics.end() ? ParseDiagnosticCode::InvalidStatementStart : first_unrepaired->code;
      const std::uint64_t first_line = def[part.begin].span.start.line;
      const std::uint64_t last_line = end_line_of_last_real_token(def.subspan(part.begin, part.end - part.begin)).end.line;
      ParseDiagnostic d{code,
                        fmt::format("lines {}-{} of definition `{}` have a syntax error with no trustworthy repair; "
                                    "they are left out",
                                    first_line, last_line, key),
                        def[part.begin].span, std::nullopt,
                        Isolation{key, end_line_of_last_real_token(def).end.line, std::move(proposals),
                                  LineRange{first_line, last_line}}};
      isolations_.push_back(IsolationRecord{std::move(d), s + part.begin, s + part.end});
      order_.push_back({true, isolations_.size() - 1});
      append_output(std::move(chosen_statements));
      return k + 1;
    }

    // The whole definition goes; an earlier definition of the same key would make the output
    // silently take that one's place.
    if (first_def_of_key_.at(*def_keys_[k]) < k) return std::nullopt;
    std::size_t m = k + 1;
    for (; m < def_starts_.size(); ++m)
      if (last_content_line_starts_at_column_one(s, def_starts_[m])) break;
    const std::size_t range_end = m < def_starts_.size() ? def_starts_[m] : eof_index();
    if (!charge(range_end - s)) return std::nullopt;
    const ParsedStatements range_parse = trial(run_of(s, range_end), tokens_[range_end].span.start);
    if (!one_assignment_among_comments(range_parse.statements) && !closed_early(s, range_end)) return std::nullopt;
    const ParseDiagnosticCode code =
        baseline.diagnostics.empty() ? ParseDiagnosticCode::InvalidStatementStart : baseline.diagnostics.front().code;
    ParseDiagnostic d{code,
                      fmt::format("definition `{}` has a syntax error with no trustworthy repair; it is left out", key),
                      def[0].span, std::nullopt,
                      Isolation{key, end_line_of_last_real_token(run_of(s, range_end)).end.line, std::move(proposals),
                                std::nullopt}};
    isolations_.push_back(IsolationRecord{std::move(d), s, range_end});
    order_.push_back({true, isolations_.size() - 1});
    return m;
  }

  // Whether the range [begin, end) is one definition whose block a brace closed early: cut at
  // the brace that brings the depth back to 0, the range reads as one assignment, and the rest
  // closes exactly one block it never opened, with that closing brace last (comments aside), as
  // the definition's own last brace does. Such a range, left out whole, takes nothing of any
  // other definition, though the rest read on its own gives statements of its own.
  bool closed_early(std::size_t begin, std::size_t end) {
    std::int64_t depth = 0;
    std::size_t cut = end;
    for (std::size_t i = begin; i < end && cut == end; ++i) {
      if (tokens_[i].kind == TokenKind::OpenBrace) ++depth;
      if (tokens_[i].kind == TokenKind::CloseBrace && --depth == 0) cut = i + 1;
    }
    if (cut == end) return false;
    for (std::size_t i = cut; i < end; ++i) {
      if (tokens_[i].kind == TokenKind::OpenBrace) ++depth;
      if (tokens_[i].kind != TokenKind::CloseBrace || --depth >= 0) continue;
      for (std::size_t j = i + 1; j < end; ++j)
        if (tokens_[j].kind != TokenKind::Newline && tokens_[j].kind != TokenKind::Comment) return false;
      if (!charge(cut - begin)) return false;
      return one_assignment_among_comments(trial(run_of(begin, cut), tokens_[cut].span.start).statements);
    }
    return false;
  }

  // Whether the last line before token `before` (not before token `floor`) that is neither blank
  // nor a lone comment starts at column 1.
  bool last_content_line_starts_at_column_one(std::size_t floor, std::size_t before) const {
    std::size_t end = before;  // exclusive end of the line being looked at
    while (end > floor) {
      if (tokens_[end - 1].kind == TokenKind::Newline) {
        --end;
        continue;
      }
      std::size_t begin = end;
      while (begin > floor && tokens_[begin - 1].kind != TokenKind::Newline) --begin;
      const bool lone_comment = end - begin == 1 && tokens_[begin].kind == TokenKind::Comment;
      if (!lone_comment) return tokens_[begin].span.start.column == 1;
      end = begin;
    }
    return false;
  }

  // Steps 10 and 11: apply every repair and removal to the full token list, parse it once more,
  // and check that it reads as the definitions did one by one.
  std::optional<ParsedStatements> assemble() {
    struct Action {
      std::size_t index;
      bool removal;
      std::size_t record;
    };
    std::vector<Action> actions;
    for (const auto& [is_isolation, record] : order_)
      actions.push_back(is_isolation ? Action{isolations_[record].begin, true, record}
                                     : Action{repairs_[record].index, false, record});
    // Applied from the highest index down (removals first at equal indices), every action's
    // index still names a token of the unedited list. Records come from disjoint definitions, so
    // the same edits are made in one forward pass: at an index, an inserted closing brace goes
    // before a range removed from there, an inserted opening brace after the token.
    std::stable_sort(actions.begin(), actions.end(), [](const Action& a, const Action& b) {
      if (a.index != b.index) return a.index < b.index;
      return !a.removal && b.removal;
    });
    std::vector<Token> edited;
    edited.reserve(tokens_.size() + actions.size());
    std::size_t next = 0;  // the first action not applied yet
    for (std::size_t t = 0; t < tokens_.size();) {
      bool removed_brace = false;
      std::optional<Span> open_after;
      std::optional<std::size_t> skip_to;
      for (; next < actions.size() && actions[next].index == t; ++next) {
        const Action& a = actions[next];
        if (a.removal) {
          skip_to = isolations_[a.record].end;
          continue;
        }
        const RepairRecord& r = repairs_[a.record];
        switch (r.edit) {
          case SourceRepairEdit::RemovedClosingBrace:
          case SourceRepairEdit::RemovedOpeningBrace: removed_brace = true; break;
          case SourceRepairEdit::InsertedClosingBrace:
            edited.push_back(Token{TokenKind::CloseBrace, false, {}, SpanRange{r.position, r.position}});
            break;
          default: open_after = r.position; break;
        }
      }
      if (skip_to) {
        t = *skip_to;
        continue;
      }
      if (!removed_brace) edited.push_back(tokens_[t]);
      if (open_after) edited.push_back(Token{TokenKind::OpenBrace, false, {}, SpanRange{*open_after, *open_after}});
      ++t;
    }
    ParsedStatements final_parse = parse_token_stream(edited);
    const bool readable_as_kept = kept_past_nesting_limit_ ? repaired_but_for_nesting(final_parse.diagnostics)
                                                           : all_repaired(final_parse.diagnostics);
    if (!readable_as_kept || final_parse.statements != output_) return std::nullopt;

    ParsedStatements result;
    result.statements = std::move(final_parse.statements);
    if (string_diagnostic_) result.diagnostics.push_back(*string_diagnostic_);
    for (auto& d : final_parse.diagnostics) result.diagnostics.push_back(std::move(d));
    for (const RepairRecord& r : repairs_) result.diagnostics.push_back(repair_diagnostic(r));
    for (auto& iso : isolations_) result.diagnostics.push_back(std::move(iso.diagnostic));
    return result;
  }

  static ParseDiagnostic repair_diagnostic(const RepairRecord& r) {
    ParseDiagnostic d;
    d.repair = SourceRepair{r.edit, r.evidence};
    switch (r.edit) {
      case SourceRepairEdit::RemovedClosingBrace:
        d.code = ParseDiagnosticCode::UnmatchedClosingBrace;
        d.message = messages::kUnmatchedClosingBrace;
        d.span = r.removed;
        break;
      case SourceRepairEdit::RemovedOpeningBrace:
        d.code = ParseDiagnosticCode::UnmatchedOpeningBrace;
        d.message = messages::kOpeningBraceNeverClosed;
        d.span = r.removed;
        break;
      case SourceRepairEdit::InsertedClosingBrace:
        d.code = ParseDiagnosticCode::MissingClosingBrace;
        d.message = messages::kClosingBraceMissingBeforeLine;
        d.span = SpanRange::empty_at(r.position);
        break;
      default:
        d.code = ParseDiagnosticCode::MissingOpeningBrace;
        d.message = messages::kOpeningBraceMissing;
        d.span = SpanRange::empty_at(r.position);
        break;
    }
    return d;
  }

  std::string_view text_;
  const std::vector<ParseDiagnostic>& first_;
  const CandidateScorer* scorer_;
  LineProfile profile_;
  std::uint64_t budget_ = kBudget;
  bool kept_past_nesting_limit_ = false;  // a definition was kept as read, its too deep block left out
  std::vector<Token> tokens_;
  std::optional<ParseDiagnostic> string_diagnostic_;
  std::vector<std::uint64_t> diagnostic_offsets_;
  std::vector<std::size_t> def_starts_;
  std::vector<std::optional<std::string_view>> def_keys_;
  std::unordered_map<std::string_view, std::size_t> first_def_of_key_;
  std::optional<EditScreen> full_screen_;
  std::vector<Token> scratch_;  // the tokens of the current trial parse
  std::vector<AstStatement> output_;
  std::vector<RepairRecord> repairs_;
  std::vector<IsolationRecord> isolations_;
  // Repairs and isolations in definition order: (is isolation, record index).
  std::vector<std::pair<bool, std::size_t>> order_;
};

}  // namespace

std::optional<ParsedStatements> recover_statements(std::string_view text, const std::vector<ParseDiagnostic>& first_pass,
                                                   const CandidateScorer* scorer) {
  if (text.size() >= std::numeric_limits<SpanInt>::max()) return std::nullopt;
  return Recovery(text, first_pass, scorer).run();
}

void locate_unclosed_block(std::string_view text, std::vector<ParseDiagnostic>& diagnostics) {
  const auto at_end = std::ranges::find_if(diagnostics, [](const ParseDiagnostic& d) {
    return d.code == ParseDiagnosticCode::MissingClosingBrace && !d.repair &&
           d.message == messages::kMissingClosingBraceAtEof;
  });
  if (at_end == diagnostics.end() || text.size() >= std::numeric_limits<SpanInt>::max()) return;
  const TokenizeResult tokenized = tokenize(text, ScriptSyntax::Clausewitz);
  if (!tokenized.diagnostics.empty()) return;
  const auto opening = recovery::block_left_unclosed(tokenized.tokens, LineProfile(text));
  if (!opening) return;
  at_end->message = messages::kOpeningBraceNeverClosed;
  at_end->span = tokenized.tokens[*opening].span;
}

}  // namespace kelm::game::eu4::script::parser

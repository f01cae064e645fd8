#pragma once
// A collected test case: where and how it starts, what it does, and the marks and settings that
// selection and planning read. Its content id ties a compiled session to the case.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "kelm_test/model/names.h"
#include "kelm_test/model/node_id.h"
#include "kelm_annotation/source/source_span.h"
#include "kelm_annotation/value/annotation_value.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::model {

struct StartPoint {
  kelm_annotation::value::GameDate date;
  std::string tag;  // the country tag's text

  friend bool operator==(const StartPoint&, const StartPoint&) = default;
};

enum class AiMode : std::uint8_t { on, off };

// How a case may share a game session: with compatible cases, or never.
enum class SessionPolicy : std::uint8_t { auto_, alone };

// One step of a case, with the span that locates it in the source.
struct Step {
  struct Effect {
    std::string script;
    friend bool operator==(const Effect&, const Effect&) = default;
  };
  struct Fire {
    kelm_annotation::value::EventId event;
    friend bool operator==(const Fire&, const Fire&) = default;
  };
  struct Advance {
    std::uint32_t days = 0;
    friend bool operator==(const Advance&, const Advance&) = default;
  };
  struct Expect {
    std::vector<kelm_annotation::value::NativeBlock> conditions;  // each clause's script and span
    friend bool operator==(const Expect&, const Expect&) = default;
  };

  std::variant<Effect, Fire, Advance, Expect> action;
  kelm_annotation::source::SourceSpan span;

  // "effect {}", "fire {}", "advance {}" or "expect {}" with the clauses joined by line feeds:
  // the form the content id hashes.
  std::string text() const;

  friend bool operator==(const Step&, const Step&) = default;
};

struct ExpectedFailure {
  std::optional<std::string> reason;
  bool strict = false;

  friend bool operator==(const ExpectedFailure&, const ExpectedFailure&) = default;
};

// A skip or ignore mark: present or not, with an optional reason.
struct ReasonMark {
  std::optional<std::string> reason;

  friend bool operator==(const ReasonMark&, const ReasonMark&) = default;
};

struct TestCase {
  NodeId node;
  std::string content_id;  // 64 lowercase hex digits once assigned
  kelm_annotation::source::SourceSpan origin;
  StartPoint start;
  std::vector<FixtureName> uses;
  std::vector<Step> steps;
  std::optional<ExpectedFailure> xfail;
  std::set<std::string> marks;
  AiMode ai = AiMode::off;
  std::optional<ReasonMark> skip;
  std::optional<ReasonMark> ignore;
  std::optional<SessionPolicy> session;  // unset: grouping decides
  bool player = false;

  // No expect step (a case without steps is one).
  bool is_smoke() const;

  // Hashes node, start, AI setting, fixtures and steps; replaces any earlier id.
  void assign_content_id();

  friend bool operator==(const TestCase&, const TestCase&) = default;
};

// The digest of one session: its run, its number and its cases' content ids in session order.
std::string session_digest(const RunId& run, std::uint64_t session, const std::vector<std::string>& content_ids);

}  // namespace kelm_test::model

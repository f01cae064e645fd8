#pragma once
// Requests answer for the documents as the editor sent them: document notifications are applied
// on their own lane, so a completion posted right after a change could otherwise read the text
// from before the last keystroke. Each document notification takes a ticket in arrival order;
// a request notes the last ticket issued before it and waits until that one is applied.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelm_lsp {

class DocumentOrder {
 public:
  // The reading thread only: the ticket of a document notification about to be posted, and the
  // last ticket issued, which a request arriving now waits for.
  std::uint64_t issue() { return ++issued_; }
  std::uint64_t last_issued() const { return issued_; }

  // The document lane, in ticket order: the notification holding `ticket` is done with,
  // applied or refused.
  void applied(std::uint64_t ticket);

  // Waits until `ticket` is applied or the order is closed.
  void wait_for(std::uint64_t ticket);

  // Releases every waiter for good: the connection is ending and the lane may drop its tasks.
  void close();

 private:
  std::uint64_t issued_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t applied_ = 0;
  bool closed_ = false;
};

}  // namespace kelm_lsp

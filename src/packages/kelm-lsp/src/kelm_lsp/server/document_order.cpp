/*
 * Tracks how far the document lane has got, with a mutex and condition variable shared by the
 * lane, waiting requests and the closing connection.
 */
#include "kelm_lsp/server/document_order.h"

namespace kelm_lsp {

void DocumentOrder::applied(std::uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    applied_ = ticket;
  }
  changed_.notify_all();
}

void DocumentOrder::wait_for(std::uint64_t ticket) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || applied_ >= ticket; });
}

void DocumentOrder::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace kelm_lsp

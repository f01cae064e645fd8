#pragma once
// The merge run's cancellation flag, shared by copies: the UI cancels, the driver and the unit
// executor poll it.

#include <atomic>
#include <memory>

namespace kelm::merge::analyze {

class CancellationToken {
 public:
  CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  // Never reset: a cancelled run stays cancelled.
  void cancel() const { flag_->store(true, std::memory_order_release); }
  bool is_cancelled() const { return flag_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace kelm::merge::analyze

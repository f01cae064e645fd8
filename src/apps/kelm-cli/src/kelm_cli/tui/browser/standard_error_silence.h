#pragma once
// While the browser owns the screen, whatever any thread writes to standard error would scribble
// over it: descriptor 2 points at the null device for the guard's life and is put back after.

namespace kelm_cli::tui::browser {

class StandardErrorSilence {
 public:
  // When silencing fails, standard error stays as it was and nothing is restored.
  StandardErrorSilence();
  ~StandardErrorSilence();
  StandardErrorSilence(const StandardErrorSilence&) = delete;
  StandardErrorSilence& operator=(const StandardErrorSilence&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace kelm_cli::tui::browser

#pragma once
// The progress line of `varkon entropy` on a terminal while batches of columns are computed on
// several threads; nothing when standard error is not a terminal.

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <mutex>

namespace varkon::cli {

// The progress line on a terminal while batches of columns are computed on several threads:
// the columns done and the epoch last begun (the batches of a run train in near step).
class ColumnsProgress {
 public:
  ColumnsProgress(std::size_t columns, int epochs)
      : shown_(isatty(STDERR_FILENO) != 0), columns_(columns), epochs_(epochs) {}
  ~ColumnsProgress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 60, "");
  }
  ColumnsProgress(const ColumnsProgress&) = delete;
  ColumnsProgress& operator=(const ColumnsProgress&) = delete;

  void epoch_started(int epoch) {
    std::lock_guard<std::mutex> lock(mutex_);
    epoch_ = epoch;
    show();
  }
  void batch_done(std::size_t columns) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ += columns;
    show();
  }

 private:
  void show() const {
    if (!shown_) return;
    std::fprintf(stderr, "\rcolumns done: %zu of %zu; epoch %d of %d", done_, columns_, epoch_,
                 epochs_);
  }

  std::mutex mutex_;
  const bool shown_;
  const std::size_t columns_;
  const int epochs_;
  std::size_t done_ = 0;
  int epoch_ = 0;
};

}  // namespace varkon::cli

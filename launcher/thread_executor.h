#pragma once
// The in-process executor: a run's series computed on threads of this process, one engine per
// thread, the reference data loaded once and shared read only.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "calculator/engine.h"
#include "launcher/series_executor.h"

namespace varkon {

class ThreadExecutor : public SeriesExecutor {
 public:
  // `threads` series side by side (each engine trains on one thread); 0: one per processor.
  explicit ThreadExecutor(int threads = 0);
  ~ThreadExecutor() override;

  std::string name() const override { return "threads"; }
  void start(std::vector<std::vector<double>> series, const SeriesTask& task) override;
  long done() const override { return done_.load(); }
  bool finished() const override { return active_.load() == 0; }
  std::vector<std::array<double, 2>> results() override;
  void cancel() override;

  // The engine holding the reference data of `task`, loaded on first use and kept for later
  // runs with the same data (the Python module computes single series with it too).
  Engine& reference(const SeriesTask& task);

 private:
  void work(const SeriesTask& task);
  void join();

  int threads_;
  std::unique_ptr<Engine> reference_;
  std::string reference_key_;
  std::vector<std::vector<double>> series_;
  std::vector<std::array<double, 2>> results_;
  std::vector<std::thread> workers_;
  std::atomic<long> next_{0};
  std::atomic<long> done_{0};
  std::atomic<int> active_{0};
  std::atomic<bool> stop_{false};
  std::mutex error_mutex_;
  std::exception_ptr error_;
};

}  // namespace varkon

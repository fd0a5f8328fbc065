#include "calculator/engine/batch_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace varkon {
namespace {

// What the threads of a run did, gathered from all of them.
struct Seen {
  std::mutex mutex;
  std::vector<long> batches;  // every batch computed, in any order
  std::set<int> started, done;
  std::vector<std::thread::id> computed_by;  // by batch

  BatchWork work(long count) {
    computed_by.assign(std::size_t(std::max(count, 0L)), {});
    BatchWork w;
    w.batches = count;
    w.thread_started = [this](int thread) {
      std::lock_guard<std::mutex> lock(mutex);
      started.insert(thread);
    };
    w.compute = [this](int, long batch) {
      std::lock_guard<std::mutex> lock(mutex);
      batches.push_back(batch);
      computed_by[std::size_t(batch)] = std::this_thread::get_id();
      return true;
    };
    w.thread_done = [this](int thread) {
      std::lock_guard<std::mutex> lock(mutex);
      done.insert(thread);
    };
    return w;
  }
};

// Each batch is computed once, by no more threads than there are batches (at least one), and
// each thread is started and done once; none for no batch.
TEST(BatchScheduler, EveryBatchOnceOnNoMoreThreadsThanBatches) {
  struct Case {
    int threads;
    long batches;
    int used;
  };
  for (const Case c : {Case{1, 0, 0}, Case{4, 0, 0}, Case{1, 5, 1}, Case{3, 2, 2}, Case{0, 3, 1},
                       Case{4, 17, 4}}) {
    for (const bool here : {false, true}) {
      Seen seen;
      BatchScheduler scheduler;
      if (here) {
        scheduler.run_here(c.threads, seen.work(c.batches));
      } else {
        scheduler.start(c.threads, seen.work(c.batches));
        scheduler.join();
      }
      const std::string which = std::to_string(c.threads) + " threads, " +
                                std::to_string(c.batches) + " batches" + (here ? ", here" : "");
      std::vector<long> sorted = seen.batches;
      std::sort(sorted.begin(), sorted.end());
      std::vector<long> all(std::size_t(c.batches));
      for (long b = 0; b < c.batches; ++b) all[std::size_t(b)] = b;
      EXPECT_EQ(sorted, all) << which;
      EXPECT_LE(int(seen.started.size()), c.used) << which;
      EXPECT_EQ(seen.started, seen.done) << which;
      EXPECT_EQ(scheduler.running(), 0) << which;
      EXPECT_EQ(scheduler.error(), nullptr) << which;
      if (here && c.batches > 0) {
        EXPECT_EQ(seen.computed_by[0], std::this_thread::get_id()) << which;
      }
    }
  }
}

// A batch that throws stops the other threads at their next look and is the run's error; the
// failed thread is not done. run_here throws it; start keeps it for error().
TEST(BatchScheduler, AFailureStopsTheOthersAndIsTheError) {
  for (const bool here : {false, true}) {
    std::atomic<long> computed{0};
    std::atomic<int> done{0};
    BatchScheduler scheduler;
    BatchWork work;
    work.batches = 1000;
    work.compute = [&](int, long batch) {
      ++computed;
      if (batch == 1) throw std::runtime_error("batch 1 fails");
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      return true;
    };
    work.thread_done = [&](int) { ++done; };
    if (here) {
      EXPECT_THROW(scheduler.run_here(3, std::move(work)), std::runtime_error);
    } else {
      scheduler.start(3, std::move(work));
      scheduler.join();
    }
    ASSERT_NE(scheduler.error(), nullptr);
    EXPECT_TRUE(scheduler.stopping());
    EXPECT_LT(computed.load(), 1000) << here;
    EXPECT_EQ(done.load(), 2) << here;
  }
}

// stop() ends every thread at its next look; a compute returning false ends its own thread
// only, the others taking the batches left.
TEST(BatchScheduler, StopEndsAllAndFalseEndsOneThread) {
  {
    BatchScheduler scheduler;
    std::atomic<long> computed{0};
    BatchWork work;
    work.batches = 1000000;
    work.compute = [&](int, long) {
      ++computed;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      return true;
    };
    scheduler.start(2, std::move(work));
    while (computed.load() < 10) std::this_thread::yield();
    scheduler.stop();
    scheduler.join();
    EXPECT_LT(computed.load(), 1000000);
    EXPECT_EQ(scheduler.error(), nullptr);
  }
  {
    BatchScheduler scheduler;
    std::mutex mutex;
    std::vector<long> batches;
    std::set<int> threads_after_first;
    BatchWork work;
    work.batches = 50;
    work.compute = [&](int thread, long batch) {
      std::lock_guard<std::mutex> lock(mutex);
      batches.push_back(batch);
      if (batch > 0) threads_after_first.insert(thread);
      return thread != 0;  // thread 0 ends after its first batch
    };
    scheduler.run_here(2, std::move(work));
    EXPECT_EQ(batches.size(), 50u);
    EXPECT_EQ(threads_after_first, std::set<int>{1});
  }
}

}  // namespace
}  // namespace varkon

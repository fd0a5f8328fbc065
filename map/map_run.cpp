/*
 * Takes a map's positions from series to averaged maps. The threads cut each series through
 * job.series and hand its two results to job.finished, which passes them to the checkpoint, if
 * there is one, and then to the assembly. The assembly also tells what remains: start computes
 * just the positions it has no values for, so open_checkpoint must come before start. finish joins
 * the threads before it reads the count.
 */
#include "map/map_run.h"

#include "map/preprocessing.h"
#include "map/run_plan.h"

namespace varkon {

MapRun::MapRun(const MapSeries& series, int method, int ep1, int ep2)
    : series_(series),
      method_(method),
      ep1_(ep1),
      ep2_(ep2),
      assembly_(series.layout(), series.kernel()) {}

PlanRecord MapRun::record() const {
  PlanSettings s;
  const Preprocessing& pre = series_.settings().preprocessing;
  s.matrix = series_.name();
  s.preprocessing = preprocessing_text(pre.remove_mean, pre.remove_constant, pre.constant_text);
  s.matrix_checksum = series_.checksum();
  s.rows = series_.layout().rows;
  s.columns = series_.layout().cols;
  s.kernel = series_.settings().kernel;
  s.S = series_.layout().S;
  s.R = series_.settings().R;
  s.DL = series_.layout().DL;
  s.positions = positions();
  s.task.method = method_;
  s.task.ep1 = ep1_;
  s.task.ep2 = ep2_;
  s.task.N = kMaxSeriesLength;
  s.task.mnist_line = "Path=";
  // One worker holding every position: the record of a map in memory since its first version,
  // so that a checkpoint written before still resumes.
  s.positions_per_worker = {positions()};
  return plan_record(s);
}

long MapRun::open_checkpoint(const Checkpoint& where, bool resume, const std::string& holder) {
  auto checkpoint = std::make_unique<CheckpointFile>(where);
  const std::vector<std::optional<ResultValues>> kept =
      checkpoint->open(record(), positions(), resume, holder);
  // A recorded result is kept only when bound to the series of its position: cutting a series
  // costs little beside computing it.
  long count = 0;
  std::vector<double> series(std::size_t(series_.length()));
  for (std::size_t t = 0; t < kept.size(); ++t) {
    if (!kept[t]) continue;
    series_.cut(long(t), series);
    // A result not bound to the series cut now is dropped; its position stays without values, so
    // start computes it anew.
    if (!checkpoint->bound_to(long(t), series)) continue;
    assembly_.add(long(t), *kept[t]);
    ++count;
  }
  checkpoint->begin();
  resume_note_ = checkpoint->resume_note();
  // Handed to the member only after open and begin have succeeded; if either throws, checkpoint_
  // stays as it was.
  checkpoint_ = std::move(checkpoint);
  return count;
}

void MapRun::start(const Reference& reference, int threads, BatchStandIn stand_in) {
  std::vector<long> pending;
  for (long t = 0; t < positions(); ++t) {
    if (!assembly_.has(t)) pending.push_back(t);
  }
  PositionJob job;
  job.method = method_;
  job.ep1 = ep1_;
  job.ep2 = ep2_;
  job.stand_in = std::move(stand_in);
  job.series = [this](long t, std::vector<double>& series) {
    series.resize(std::size_t(series_.length()));
    series_.cut(t, series);
  };
  job.finished = [this](long t, std::span<const double> series, double first, double second) {
    const ResultValues values = computed_result(first, second);
    // Several threads may finish at once, so the checkpoint needs this lock, while the assembly
    // takes its own. With the checkpoint first, a position counted in done() has already been
    // passed to it.
    if (checkpoint_) {
      std::lock_guard<std::mutex> lock(checkpoint_mutex_);
      checkpoint_->add(t, series, values);
    }
    assembly_.add(t, values);
  };
  threads_.start(reference, threads, std::move(pending), std::move(job));
}

void MapRun::finish() {
  threads_.join();
  const long missing = positions() - assembly_.done();
  if (missing > 0) {
    if (checkpoint_) checkpoint_->release();
    std::string text = threads_.missing_text();
    // Neither a failed position nor an error was kept, which leaves a stop as the reason.
    if (text.empty()) text = "The calculation was stopped";
    throw MapFailed(text);
  }
  assembly_.finish();
  if (checkpoint_) checkpoint_->finish();
}

}  // namespace varkon

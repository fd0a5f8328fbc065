#pragma once
// Computing a run's series in this process, with no worker folders and no files between the
// steps: the seam the in-process executor (threads) plugs into.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace varkon {

// What every position's series is computed with, as a worker's init file would say it.
struct SeriesTask {
  int method = 1;
  int ep1 = 4;
  int ep2 = 1;
  std::filesystem::path calculator_folder;  // holds T_pattern/ and, by default, MNIST_10/
  std::string mnist_line = "Path=";         // init line 5
};

class SeriesExecutor {
 public:
  virtual ~SeriesExecutor() = default;
  virtual std::string name() const = 0;

  // Starts computing the series (each as long as it is to be used); returns at once.
  virtual void start(std::vector<std::vector<double>> series, const SeriesTask& task) = 0;
  // Series finished so far.
  virtual long done() const = 0;
  // Whether every series is finished (or the work ended with an error or a cancel).
  virtual bool finished() const = 0;
  // The Accuracy (percent) of each series after Ep1 and after Ep2 epochs, in order. Waits for
  // the work to end; throws the first error it met.
  virtual std::vector<std::array<double, 2>> results() = 0;
  // Stops the work; results() then throws.
  virtual void cancel() = 0;
};

}  // namespace varkon

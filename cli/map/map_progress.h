#pragma once
// What `varkon map` shows while a map is computed, on standard error: on a terminal a bar with
// the positions done and an estimate of the time left, redrawn in place; otherwise a plain line
// now and then, for a log.

#include <chrono>
#include <cstdio>
#include <string>

namespace varkon::map {

// A time as a person reads it: "42 s", "3 min 5 s", "2 h 10 min".
std::string duration_text(double seconds);

class MapProgress {
 public:
  // `name` heads every line; `kept` positions were there before anything was computed (from a
  // checkpoint), so the estimate counts only those computed since.
  MapProgress(std::FILE* out, bool terminal, std::string name, long total, long kept);

  // The positions done so far; shown when the bar would change (at most ten times a second)
  // or, without a terminal, every `line_every` seconds.
  void update(long done);
  // The last word: the positions done and the time taken, and of those computed, the `repeats`
  // given the values of an earlier position's same series; a terminal's bar is ended.
  void finish(long done, long repeats = 0);

  // "about 3 min 5 s left", or "time left not known yet" before a position is computed.
  std::string left_text(long done, double elapsed) const;

  static constexpr double line_every = 10.0;

 private:
  double elapsed() const;

  std::FILE* out_;
  bool terminal_;
  std::string name_;
  long total_;
  long kept_;
  std::chrono::steady_clock::time_point start_;
  double last_shown_ = -1.0;
  long last_done_ = -1;
  std::size_t last_width_ = 0;
};

}  // namespace varkon::map

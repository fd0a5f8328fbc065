/*
 * Turns counts of finished positions into progress text on a stream. The clock starts in the
 * constructor, and each call of update measures against it, skips the print when too little has
 * changed and otherwise remembers what it showed. finish uses the remembered width to blank a bar
 * before its summary line.
 */
#include "cli/map/map_progress.h"

#include <cmath>

namespace varkon::map {

std::string duration_text(double seconds) {
  // Rounding comes before the unit is chosen, so 59.6 reads "1 min 0 s" and not "60 s". From an
  // hour on the odd seconds are dropped.
  const long s = std::lround(seconds);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

MapProgress::MapProgress(std::FILE* out, bool terminal, std::string name, long total, long kept)
    : out_(out),
      terminal_(terminal),
      name_(std::move(name)),
      total_(total),
      kept_(kept),
      start_(std::chrono::steady_clock::now()) {}

double MapProgress::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string MapProgress::left_text(long done, double elapsed) const {
  const long computed = done - kept_;
  if (computed <= 0 || elapsed <= 0) return "time left not known yet";
  // With 100 kept, 150 of 400 done and 25 s elapsed, 50 positions took 0.5 s each, so the 250 left
  // give "about 2 min 5 s left".
  return "about " + duration_text(elapsed / double(computed) * double(total_ - done)) + " left";
}

void MapProgress::update(long done) {
  const double now = elapsed();
  if (terminal_) {
    if (done == last_done_ || now - last_shown_ < 0.1) return;
    constexpr int kWidth = 30;
    // A total of zero draws a full bar instead of dividing by zero.
    const int filled = total_ > 0 ? int(double(done) / double(total_) * kWidth) : kWidth;
    std::string text = name_ + ": [" + std::string(std::size_t(filled), '#') +
                       std::string(std::size_t(kWidth - filled), '.') + "] " +
                       std::to_string(done) + " of " + std::to_string(total_) + " positions, " +
                       left_text(done, now);
    // A shorter line than the last leaves none of the last one's end behind.
    const std::size_t width = text.size();
    if (width < last_width_) text.append(last_width_ - width, ' ');
    last_width_ = width;
    std::fprintf(out_, "\r%s", text.c_str());
  } else {
    // last_shown_ starts at -1, which lets the first line out at once.
    if (done == last_done_ || (last_shown_ >= 0 && now - last_shown_ < line_every)) return;
    std::fprintf(out_, "%s: %ld of %ld positions, %s\n", name_.c_str(), done, total_,
                 left_text(done, now).c_str());
  }
  std::fflush(out_);
  last_shown_ = now;
  last_done_ = done;
}

void MapProgress::finish(long done, long repeats) {
  // Blanks as wide as the bar's last text wipe it, and the second \r puts the summary at the
  // line's start.
  if (terminal_ && last_width_ > 0) std::fprintf(out_, "\r%*s\r", int(last_width_), "");
  // A flat map computes one position for a million: "1000000 computed" alone would hide it.
  const std::string of_which = repeats > 0
                                   ? ", of which " + std::to_string(repeats) + " repeat" +
                                         (repeats == 1 ? "" : "s") + " of series already computed"
                                   : "";
  std::fprintf(out_, "%s: %ld of %ld positions, %ld computed in %s%s\n", name_.c_str(), done,
               total_, done - kept_, duration_text(elapsed()).c_str(), of_which.c_str());
  std::fflush(out_);
}

}  // namespace varkon::map

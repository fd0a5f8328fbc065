/*
 * Builds the sentences that tell how a run stands, from counts and seconds the caller passes in.
 * Nothing is remembered between calls, so the caller must hand over matching figures: the
 * positions done include those kept by a resume.
 */
#include "launcher/run/run_progress.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"

namespace varkon {

// Rounding comes before the unit is chosen, so 59.6 gives "1 min 0 s" and not "60 s"; a negative
// time gives "0 s".
std::string duration_text(double seconds) {
  const long whole = std::lround(std::max(0.0, seconds));
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) {
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  }
  // From an hour on the seconds are dropped, not rounded: 7384 gives "2 h 3 min".
  return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string progress_text(long done, long total, long kept, double seconds,
                          double computing_seconds) {
  // The seconds as "%.0f" writes them, ties to even: the line the batch has always printed.
  std::string text = std::to_string(done) + " of " + std::to_string(total) +
                     " positions finished, " + format_decimals(seconds, 0, '.') + " s";
  const long computed = done - kept;
  // Without a position computed by this run there is no pace to go by, and the division would be
  // by zero. With 30 of 50 done, 10 of them kept, and 40 computing seconds, 20 positions took 2 s
  // each, so the 20 left need about 40 s.
  if (computed > 0 && done < total && computing_seconds > 0) {
    text += ", about " +
            duration_text(computing_seconds / double(computed) * double(total - done)) + " left";
  }
  return text;
}

std::string resumed_text(long kept, long total) {
  return "resumed: " + std::to_string(kept) + " of " + std::to_string(total) +
         " positions kept from the run before";
}

std::string retry_text(const std::string& why, int attempt, int most) {
  return "retry " + std::to_string(attempt) + " of " + std::to_string(most) +
         " for the positions without a result:\n" + why;
}

std::string stopped_text(long done, long total) {
  std::string text = "stopped: " + std::to_string(done) + " of " + std::to_string(total) +
                     " positions finished are kept";
  if (done < total) {
    text += "; tick \"Resume the last run\" and press Calculate to compute the other " +
            std::to_string(total - done);
  }
  return text;
}

std::string after_failed_run(long done, const std::string& reason) {
  if (done > 0) {
    return "Tick \"Resume the last run\" and press Calculate to keep what was computed and "
           "compute only the rest.";
  }
  std::string text = "No position was computed, so \"Resume the last run\" has nothing to keep";
  // The advice hangs on these very words in the reason; an error worded otherwise gets the general
  // ending below.
  if (reason.find("too large for the network") != std::string::npos) {
    return text +
           ": the values are too large for the network. Subtract a value near them "
           "(\"Removing constant\", or \"Removing the mean value\"), or map the matrix "
           "scaled to smaller values.";
  }
  return text + ": press Calculate again once the reason above is mended.";
}

}  // namespace varkon

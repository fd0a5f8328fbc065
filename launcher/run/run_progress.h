#pragma once
// What a run says of itself while it goes: positions finished and the time left, the results a
// resume kept, a retry. The headless batch prints these texts and the window shows them, word
// for word.

#include <string>

namespace varkon {

// A length of time as a person reads it: "45 s", "3 min 20 s", "2 h 5 min".
std::string duration_text(double seconds);

// "12 of 144 positions finished, 35 s": positions with a result of all of them and the seconds
// since the run began; once this run has computed a position and some are left,
// ", about 1 min 20 s left" at the pace of the positions it computed (`kept`, those a resume
// kept, cost it nothing) over the `computing_seconds` since its workers started.
std::string progress_text(long done, long total, long kept, double seconds,
                          double computing_seconds);

// "resumed: 40 of 49 positions kept from the run before".
std::string resumed_text(long kept, long total);

// "retry 1 of 2 for the positions without a result:" and, on the next line, why they had none.
std::string retry_text(const std::string& why, int attempt, int most);

// What a stopped run says: "stopped: 12 of 81 positions finished are kept; tick \"Resume the
// last run\" and press Calculate to compute the other 69".
std::string stopped_text(long done, long total);

// What to do after a run that failed for `reason` with `done` positions computed: keep them
// with "Resume the last run"; when none was computed there is nothing to keep, and every
// position would fail the same way again, so what would help is said instead (smaller values
// when they are too large for the network).
std::string after_failed_run(long done, const std::string& reason);

}  // namespace varkon

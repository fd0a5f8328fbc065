#pragma once
// The fixed pauses and waits of the programs, in one place. Results never depend on them;
// without pauses a batch runs as fast as the work allows.

namespace varkon::platform {

struct Pacing {
  int step_pause_ms = 500;        // at the start of every pipeline step
  int column_wait_ms = 2000;      // after each of the two runs of a column
  int auto_start_ms = 4000;       // from start-up to the automatic batch
  int launcher_wait_ms = 1000;    // after each of Clone, Generating files and Run_ALL
  int count_interval_ms = 4000;   // the Launcher's count of running calculators
  int finish_interval_ms = 1000;  // the Launcher's look at that count

  // Everything at once: the waits are zero and the Launcher's timers poll often.
  static Pacing no_pause() { return {0, 0, 0, 0, 100, 100}; }
};

}  // namespace varkon::platform

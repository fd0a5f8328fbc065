#pragma once
// The Launcher's headless batch (--folder): the folder's matrix files from file N on (all of
// them with --all), each a Calculation run to its end, with no window unless a run wants its
// "Form" snapshot.

#include "launcher/batch/batch_options.h"

namespace varkon::batch {

// Runs the batch; SIGINT and SIGTERM are held back while it runs and end it cleanly. Returns
// the exit status: 0 when the last run has ended, 1 when a run failed or no matrix file could
// be opened, 2 for a --file beyond the list, 128 + the signal when one stopped it.
int run_batch(const BatchOptions& o);

}  // namespace varkon::batch

#pragma once
// SIGINT and SIGTERM taken as a request to stop, by a program that computes on threads: held
// back from the moment hold_stop_signals() is called (threads started after inherit it, so the
// signal never ends the process on one of them) and asked for between steps, so that the
// program can end its work, say what was lost and leave its files whole.

namespace varkon::platform {

// Holds SIGINT and SIGTERM back on the calling thread and on the threads it starts from now.
void hold_stop_signals();

// Lets them through again on the calling thread (none must be pending: take it first).
void release_stop_signals();

// The number of a stop signal that came and was held back, taken; 0 when none came.
int stop_signal_taken();

// "SIGINT (Ctrl-C)", "SIGTERM", or "signal N".
const char* stop_signal_name(int signal);

}  // namespace varkon::platform

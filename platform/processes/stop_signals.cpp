/*
 * Blocks, unblocks and polls SIGINT and SIGTERM through one shared signal set; a blocked signal
 * stays pending until stop_signal_taken() consumes it.
 */
#include "platform/processes/stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace varkon::platform {

namespace {

sigset_t stop_signals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

}  // namespace

void hold_stop_signals() {
  const sigset_t stops = stop_signals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void release_stop_signals() {
  const sigset_t stops = stop_signals();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

int stop_signal_taken() {
  const sigset_t stops = stop_signals();
  const timespec now{0, 0};
  // The zero timeout makes this a poll: with nothing pending it returns -1 at once, which becomes
  // 0 below.
  const int signal = sigtimedwait(&stops, nullptr, &now);
  return signal > 0 ? signal : 0;
}

const char* stop_signal_name(int signal) {
  if (signal == SIGINT) return "SIGINT (Ctrl-C)";
  if (signal == SIGTERM) return "SIGTERM";
  return "a signal";
}

}  // namespace varkon::platform

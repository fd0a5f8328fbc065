/*
 * Two opposite ways to spend time in the calling thread: running its pending Qt events, or
 * sleeping while they stay queued.
 */
#include "platform/window/events.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace varkon::platform {

void process_pending_events() {
  QCoreApplication::processEvents();
}

void pause_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace varkon::platform

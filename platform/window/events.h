#pragma once
// Letting the window breathe during long work, and the fixed pauses of the programs.

namespace varkon::platform {

// Handles the window events that are waiting (clicks, repaints), then returns.
void process_pending_events();

// Blocks for `ms` milliseconds without handling any window event.
void pause_ms(int ms);

}  // namespace varkon::platform

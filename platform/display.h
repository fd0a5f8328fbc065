#pragma once
// Real window or headless: the same code runs both ways.

namespace varkon::platform {

// Before the application object exists: with no display to show windows on (neither DISPLAY nor
// WAYLAND_DISPLAY set) and no platform chosen by the user (QT_QPA_PLATFORM unset), chooses
// Qt's offscreen platform, so a program started on a server runs and ends on its own.
void choose_platform_for_display();

// True when windows are not shown to anybody: the offscreen (or minimal) platform.
// REQUIRES: the application object exists.
bool headless();

}  // namespace varkon::platform

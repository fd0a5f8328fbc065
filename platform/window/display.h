#pragma once
// Real window or headless: the same code runs both ways.

namespace varkon::platform {

// Before the application object exists: with no display to show windows on (neither DISPLAY nor
// WAYLAND_DISPLAY set) and no platform chosen by the user (QT_QPA_PLATFORM unset), chooses
// Qt's offscreen platform, so a program started on a server runs and ends on its own.
void choose_platform_for_display();

// Before the application object exists: no window is shown, whatever display the environment
// names. The programs this one starts inherit the choice, so a calculator started from here runs
// as a headless worker.
void choose_headless_platform();

// True when windows are not shown to anybody: the offscreen (or minimal) platform.
// REQUIRES: the application object exists.
bool headless();

}  // namespace varkon::platform

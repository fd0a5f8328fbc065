/*
 * Steers Qt through the QT_QPA_PLATFORM environment variable, which Qt reads when the application
 * object is built, and afterwards asks Qt which platform it loaded.
 */
#include "platform/window/display.h"

#include <QGuiApplication>
#include <cstdlib>

namespace varkon::platform {

namespace {
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}
}  // namespace

void choose_platform_for_display() {
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
    // The 1 overwrites: set() also counts an empty variable as unset, and that must be replaced.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
}

void choose_headless_platform() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

bool headless() {
  const QString name = QGuiApplication::platformName();
  return name == "offscreen" || name == "minimal";
}

}  // namespace varkon::platform

/*
 * Both functions go through the application's one QClipboard, so the QGuiApplication must exist
 * before either is called.
 */
#include "platform/window/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace varkon::platform {

void copy_to_clipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

QString clipboard_text() {
  return QGuiApplication::clipboard()->text();
}

}  // namespace varkon::platform

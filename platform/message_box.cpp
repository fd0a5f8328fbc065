/*
 * Both functions test headless() first, so the modal box, which blocks until it is closed, is
 * reached only with a display; the other branch writes the text in the locale's encoding and
 * returns.
 */
#include "platform/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/display.h"

namespace varkon::platform {

void message_box(QWidget* parent, const QString& text) {
  if (headless()) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text);
}

void error_box(QWidget* parent, const QString& text) {
  if (headless()) {
    std::fprintf(stderr, "Error: %s\n", text.toLocal8Bit().constData());
    return;
  }
  QMessageBox::critical(parent, QGuiApplication::applicationDisplayName(), text);
}

}  // namespace varkon::platform

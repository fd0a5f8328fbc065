/*
 * Carries a click to its handler and turns a std::exception thrown there into a recorded text and
 * a box, instead of letting it escape into Qt's event loop. The path runs from on_click through
 * run_guarded to show_message or show_error.
 */
#include "platform/form.h"

#include <QAbstractButton>
#include <QLabel>
#include <cstdio>

#include "platform/message_box.h"
#include "platform/qt_text.h"

namespace varkon::platform {

void Form::run_guarded(const std::function<void()>& handler) {
  // Refusal is itself a std::exception, so its catch has to come first, or refusals would be shown
  // as errors.
  try {
    handler();
  } catch (const Refusal& refused) {
    show_message(refused.what());
  } catch (const std::exception& error) {
    show_error(error.what());
  }
}

void Form::show_message(const std::string& text) {
  messages_shown.push_back(text);
  message_box(this, to_qt(text));
}

void Form::show_error(const std::string& text) {
  errors_shown.push_back(text);
  error_box(this, to_qt(text));
}

void Form::on_click(QAbstractButton* button, std::function<void()> handler) {
  // With the form as context object, Qt drops the connection when the form is destroyed.
  QObject::connect(button, &QAbstractButton::clicked, this,
                   [this, handler = std::move(handler)] { run_guarded(handler); });
}

QLabel* make_label(const QString& text) {
  return new QLabel(text);
}

void install_log_filter() {
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& m) {
    if (m.contains("propagateSizeHints") || m.contains("does not support raise") ||
        m.startsWith("QStandardPaths:")) {
      return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, m).toLocal8Bit().constData());
  });
}

}  // namespace varkon::platform

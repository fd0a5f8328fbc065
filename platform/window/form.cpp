/*
 * Carries the outcome of a window's handlers to the user. A click runs its handler inside
 * run_guarded, which turns an exception into a message or an error; the text is first recorded in
 * its list, then goes to a box or, when unattended, to tell().
 */
#include "platform/window/form.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStatusBar>
#include <cstdio>

#include "platform/window/message_box.h"
#include "platform/window/qt_text.h"

namespace varkon::platform {

void Form::run_guarded(const std::function<void()>& handler) {
  // Refusal is itself a std::exception, so its catch must come first, or a refusal would be shown
  // as an error. Something thrown that is no std::exception passes through.
  try {
    handler();
  } catch (const Refusal& refused) {
    show_message(refused.what());
  } catch (const std::exception& error) {
    show_error(error.what());
  }
}

void Form::set_unattended(bool unattended) {
  unattended_ = unattended;
  // Made at once: a status line that appeared with the first message would move the window's
  // contents.
  if (unattended_) statusBar();
}

void Form::tell(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  statusBar()->showMessage(to_qt(text));
}

void Form::show_message(const std::string& text) {
  messages_shown.push_back(text);
  if (unattended_) {
    tell(text);
  } else {
    message_box(this, to_qt(text));
  }
}

void Form::show_error(const std::string& text) {
  errors_shown.push_back(text);
  // Only the printed text gets the prefix; errors_shown holds the bare one.
  if (unattended_) {
    tell("Error: " + text);
  } else {
    error_box(this, to_qt(text));
  }
}

void Form::show_error_notice(const std::string& text) {
  errors_shown.push_back(text);
  if (unattended_) {
    tell("Error: " + text);
  } else {
    error_notice(this, to_qt(text));
  }
}

void Form::on_click(QAbstractButton* button, std::function<void()> handler) {
  // With `this` as context, Qt drops the connection when the form is destroyed, so the captured
  // pointer is not used after that.
  QObject::connect(button, &QAbstractButton::clicked, this,
                   [this, handler = std::move(handler)] { run_guarded(handler); });
}

QLabel* make_label(const QString& text) {
  // The label has no parent yet: a layout or the caller must take ownership.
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

#pragma once
// What both windows share: telling the user, running a handler as a window event runs it, and
// connecting buttons to handlers.

#include <QMainWindow>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace varkon::platform {

// An operation that cannot run yet and says what to do first: shown as a message, not as an
// error.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Form : public QMainWindow {
 public:
  // What the window has told the user, in order (tests read them; so could a log).
  std::vector<std::string> messages_shown;
  std::vector<std::string> errors_shown;

  // Runs a handler as a window event does: a Refusal becomes a message, any other error an
  // error box.
  void run_guarded(const std::function<void()>& handler);

  // Whether nobody answers this window (a calculator a Launcher started for a run): its
  // messages and errors then go to standard error and the window's status line, instead of
  // boxes that would hold the work until somebody clicks them.
  void set_unattended(bool unattended);
  bool unattended() const { return unattended_; }

 protected:
  void show_message(const std::string& text);
  void show_error(const std::string& text);
  // An error that ended long work: told in a box that does not wait for a click.
  void show_error_notice(const std::string& text);
  // A click on `button` runs `handler` guarded.
  void on_click(QAbstractButton* button, std::function<void()> handler);
  // A click on `button` runs the window's own handler, a member of its class, guarded.
  // REQUIRES: this Form is a Window.
  template <typename Window>
  void on_click(QAbstractButton* button, void (Window::*handler)()) {
    Window* window = static_cast<Window*>(this);
    on_click(button, [window, handler] { (window->*handler)(); });
  }

 private:
  // Told without a box: on standard error and in the status line.
  void tell(const std::string& text);

  bool unattended_ = false;
};

QLabel* make_label(const QString& text);

// Before the application starts: drops the notes Qt prints that nobody can act on (no runtime
// folder, window-manager hints a headless platform cannot follow); the rest go to standard
// error as usual.
void install_log_filter();

}  // namespace varkon::platform

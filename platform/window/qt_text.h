#pragma once
// Texts between the windows and the rest: our strings are UTF-8, as the system's are.

#include <QString>
#include <string>
#include <vector>

class QAbstractButton;
class QPlainTextEdit;

namespace varkon::platform {

QString to_qt(const std::string& text);
std::string from_qt(const QString& text);

// The lines of a memo, and back.
std::vector<std::string> memo_lines(const QPlainTextEdit* memo);
void set_memo_lines(QPlainTextEdit* memo, const std::vector<std::string>& lines);
void add_memo_line(QPlainTextEdit* memo, const std::string& line);

// Disables a button for as long as it lives; gives it back the state it had however the work
// ends (a button that a busy window has disabled stays disabled).
class ButtonDisabled {
 public:
  explicit ButtonDisabled(QAbstractButton* button);
  ~ButtonDisabled();
  ButtonDisabled(const ButtonDisabled&) = delete;
  ButtonDisabled& operator=(const ButtonDisabled&) = delete;

 private:
  QAbstractButton* button_;
  bool was_enabled_;
};

}  // namespace varkon::platform

/*
 * Converts between UTF-8 std::string and QString, and moves a memo's text as lines through the
 * same two conversions. A small guard class keeps a button disabled for a scope.
 */
#include "platform/window/qt_text.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QStringList>

namespace varkon::platform {

QString to_qt(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string from_qt(const QString& text) {
  return text.toUtf8().toStdString();
}

std::vector<std::string> memo_lines(const QPlainTextEdit* memo) {
  const QString text = memo->toPlainText();
  // Splitting an empty text would give one empty line. So a memo set to {""} reads back as no
  // lines, while "a\n" reads back as "a" and "".
  if (text.isEmpty()) return {};
  std::vector<std::string> lines;
  for (const QString& line : text.split('\n')) lines.push_back(from_qt(line));
  return lines;
}

void set_memo_lines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  QStringList list;
  for (const auto& line : lines) list << to_qt(line);
  memo->setPlainText(list.join('\n'));
}

void add_memo_line(QPlainTextEdit* memo, const std::string& line) {
  memo->appendPlainText(to_qt(line));
}

ButtonDisabled::ButtonDisabled(QAbstractButton* button)
    : button_(button), was_enabled_(!button->testAttribute(Qt::WA_Disabled)) {
  button_->setEnabled(false);
}

ButtonDisabled::~ButtonDisabled() {
  // Runs when an exception unwinds the scope too; the button must still exist then.
  button_->setEnabled(was_enabled_);
}

}  // namespace varkon::platform

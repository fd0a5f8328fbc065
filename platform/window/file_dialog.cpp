/*
 * Both choosers settle the result in the same order: a given answer first, then nothing when
 * headless, and the Qt dialog last, so a caller reads nullopt as no choice made.
 */
#include "platform/window/file_dialog.h"

#include <QFileDialog>

#include "platform/window/display.h"

namespace varkon::platform {

std::optional<QString> choose_file_to_open(QWidget* parent, const QString& title,
                                           const QString& filter,
                                           const std::optional<QString>& answer) {
  // A given answer is returned as it stands, even an empty one; only the dialog's empty path
  // becomes nullopt.
  if (answer) return answer;
  if (headless()) return std::nullopt;
  const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                     const std::optional<QString>& answer) {
  if (answer) return answer;
  if (headless()) return std::nullopt;
  const QString path = QFileDialog::getExistingDirectory(parent, title);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace varkon::platform

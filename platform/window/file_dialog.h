#pragma once
// File and folder choosers, answered from the command line when a program runs headless.

#include <QString>
#include <optional>

class QWidget;

namespace varkon::platform {

// Asks for a file to open. `answer` stands in for the person: when given, it is returned
// without asking (headless programs take it from their command line). Headless without an
// answer, the dialog counts as cancelled. `filter` is in Qt's form, e.g. "Data (*.txt)".
std::optional<QString> choose_file_to_open(QWidget* parent, const QString& title,
                                           const QString& filter,
                                           const std::optional<QString>& answer);

// Asks for a folder, with the same rules.
std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                     const std::optional<QString>& answer);

}  // namespace varkon::platform

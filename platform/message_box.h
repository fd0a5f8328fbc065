#pragma once
// Short messages to the user. With a window: a modal box. Headless: the text on standard error,
// returning at once, so nothing ever waits for a click nobody can make.

#include <QString>

class QWidget;

namespace varkon::platform {

void message_box(QWidget* parent, const QString& text);

// An error that ended an operation.
void error_box(QWidget* parent, const QString& text);

}  // namespace varkon::platform

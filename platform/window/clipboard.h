#pragma once

#include <QString>

namespace varkon::platform {

void copy_to_clipboard(const QString& text);
QString clipboard_text();

}  // namespace varkon::platform

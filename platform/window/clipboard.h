#pragma once
// The system clipboard, for the windows' Copy buttons and pasting of series.

#include <QString>

namespace varkon::platform {

// Puts `text` on the clipboard, replacing what it held.
void copy_to_clipboard(const QString& text);
// The clipboard's text; empty when it holds none.
QString clipboard_text();

}  // namespace varkon::platform

#pragma once
// Short messages to the user. With a window: a modal box. Headless: the text on standard error,
// returning at once, so nothing ever waits for a click nobody can make.

#include <QMessageBox>
#include <QString>
#include <memory>

class QWidget;

namespace varkon::platform {

void message_box(QWidget* parent, const QString& text);

// An error that ended an operation.
void error_box(QWidget* parent, const QString& text);

// An error that ended work the user may not be watching (a run that went on for minutes): a box
// that waits for nobody, since the work has already ended and the window behind it is free.
void error_notice(QWidget* parent, const QString& text);

// The box the functions above show, titled with the application's name and wide enough to show
// that title whole: a window manager elides what a box too narrow for its title cannot hold.
std::unique_ptr<QMessageBox> new_message_box(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& text);

// The width a box needs for its title `title` and the title bar's icon and buttons beside it.
int title_width(const QMessageBox& box, const QString& title);

}  // namespace varkon::platform

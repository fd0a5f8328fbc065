#include "platform/window/message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QSpacerItem>
#include <cstdio>
#include <memory>

#include "platform/window/display.h"

namespace varkon::platform {

namespace {

// The window manager draws the title in a font of its own, often bold and larger than the
// box's: the title's width in the box's font, half as much again, and room for the title bar's
// icon and three buttons, 32 pixels each.
constexpr double kTitleFontAllowance = 1.5;
constexpr int kTitleBarButtons = 4 * 32;

}  // namespace

int title_width(const QMessageBox& box, const QString& title) {
  const QFontMetrics metrics(box.font());
  return int(metrics.horizontalAdvance(title) * kTitleFontAllowance) + kTitleBarButtons;
}

std::unique_ptr<QMessageBox> new_message_box(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& text) {
  const QString title = QGuiApplication::applicationDisplayName();
  auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::Ok, parent);
  // A box takes its width from its text; an empty row as wide as the title needs widens it.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    grid->addItem(
        new QSpacerItem(title_width(*box, title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
  }
  return box;
}

void message_box(QWidget* parent, const QString& text) {
  if (headless()) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  new_message_box(parent, QMessageBox::Information, text)->exec();
}

void error_box(QWidget* parent, const QString& text) {
  if (headless()) {
    std::fprintf(stderr, "Error: %s\n", text.toLocal8Bit().constData());
    return;
  }
  new_message_box(parent, QMessageBox::Critical, text)->exec();
}

void error_notice(QWidget* parent, const QString& text) {
  if (headless()) {
    std::fprintf(stderr, "Error: %s\n", text.toLocal8Bit().constData());
    return;
  }
  // Deletes itself once closed.
  QMessageBox* box = new_message_box(parent, QMessageBox::Critical, text).release();
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

}  // namespace varkon::platform

// The data side: the data folder and its file list, opening matrix file N, "Estimating values"
// and "Generating files".

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/text_lines.h"
#include "common/whole_number.h"
#include "launcher/Unit1.h"
#include "launcher/file_list.h"
#include "launcher/series_generation.h"
#include "platform/events.h"
#include "platform/file_dialog.h"

namespace varkon::launcher {

namespace {

void show_list(QPlainTextEdit* memo, QLabel* count, const std::vector<std::string>& list) {
  set_memo_lines(memo, list);
  count->setText(QString("Files=%1").arg(list.size()));
}

}  // namespace

void TForm1::Button6Click() {
  const auto folder = platform::choose_folder(this, "Select a folder", options_.folder_answer);
  if (!folder) {
    show_message("No folder");
    return;
  }
  show_message("Selected folder = " + from_qt(*folder));
  std::vector<std::string> list;
  Find_txt_files(std::filesystem::path(from_qt(*folder)), ".txt", list);
  show_list(Memo3, Label7, list);
  write_lines(kLastFilesName, list);
  if (!list.empty()) {
    Edit4->setText("1");
    Button7Click();
  }
}

void TForm1::Button11Click() {
  std::error_code ec;
  if (!std::filesystem::exists(kLastFilesName, ec)) return;
  show_list(Memo3, Label7, read_lines(kLastFilesName));
  Button7Click();
}

void TForm1::Button7Click() {
  const auto list = platform::memo_lines(Memo3);
  if (list.empty()) {
    Label8->setText("-");
    return;
  }
  const int n = normalise_file_number(leading_whole_number(from_qt(Edit4->text())),
                                      static_cast<int>(list.size()));
  Edit4->setText(QString::number(n));
  const Preprocessing preprocessing{CheckBox7->isChecked(), CheckBox11->isChecked(),
                                    from_qt(Edit12->text())};
  const OpenResult result =
      open_matrix_file(*store, std::filesystem::path(list[std::size_t(n - 1)]), preprocessing);
  if (result.outcome != OpenOutcome::Opened) {
    show_message(result.message);
    return;
  }
  Label8->setText(to_qt(store->path.string()));
  Edit11->setText(to_qt(mean_label(store->Val_mean, decimal_separator)));
  Label14->setText(to_qt(value_label(store->Val_min, decimal_separator)));
  Label15->setText(to_qt(value_label(store->Val_max, decimal_separator)));
  image_buffers[1] = matrix_picture(*store, 400, 400);
  show_picture(1);
  Estimating_valuesClick();
}

void TForm1::Estimating_valuesClick() {
  // Nothing to plan before a matrix is open; writing S and Nth back must not plan twice.
  if (!matrix_open() || estimating_) return;
  estimating_ = true;
  estimate = varkon::Estimating_values({from_qt(Edit1->text()), from_qt(Edit6->text()),
                                        from_qt(Edit9->text()), from_qt(Edit3->text()),
                                        selected_kernel(), store->Row_count, store->Col_count});
  if (Edit1->text() != QString::number(estimate.S)) Edit1->setText(QString::number(estimate.S));
  if (Edit3->text() != QString::number(estimate.Nth)) Edit3->setText(QString::number(estimate.Nth));
  estimating_ = false;
  Label1->setText(QString("N_Files=%1").arg(estimate.N_Files) +
                  (estimate.refusal.empty() ? QString() : "\n" + to_qt(estimate.refusal)));
  Label27->setText(QString::number(estimate.label27));
  Label29->setText(QString::number(estimate.label29));
}

void TForm1::Button1Click() {
  platform::ButtonDisabled disabled(Button1);
  kernel = kernel_from_cache(Exe_dir / "Kernels", selected_kernel(), estimate.R, [&](int percent) {
    Label28->setText(QString("Int_count=... building the kernel, %1%").arg(percent));
    platform::process_pending_events();
  });
  Label28->setText(QString("Int_count=%1").arg(kernel.Int_count()));
  Files_per_worker_saved =
      generate_series_files(*store, kernel, estimate, Exe_dir, decimal_separator, [](long n) {
        if (n % 64 == 1) platform::process_pending_events();
      });
}

}  // namespace varkon::launcher

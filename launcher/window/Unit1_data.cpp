// The data side: the data folder and its file list, opening matrix file N, "Estimating values"
// and "Generating files".

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/text_lines.h"
#include "common/whole_number.h"
#include "launcher/maps/file_list.h"
#include "launcher/window/Unit1.h"
#include "platform/window/events.h"
#include "platform/window/file_dialog.h"

namespace varkon::launcher {

void TForm1::Button6Click() {
  const auto folder = platform::choose_folder(this, "Select a folder", options_.folder_answer);
  if (!folder) {
    show_message("No folder");
    return;
  }
  show_message("Selected folder = " + from_qt(*folder));
  std::vector<std::string> list;
  Find_txt_files(std::filesystem::path(from_qt(*folder)), ".txt", list);
  show_file_list(list);
  // The list is kept for "Open last folder"; not being able to keep it must not stop this run.
  try {
    write_lines(kLastFilesName, list);
  } catch (const std::exception& error) {
    show_error(std::string("The file list could not be kept for \"Open last folder\": ") +
               error.what());
  }
  if (!list.empty()) {
    Edit4->setText("1");
    Button7Click();
  } else {
    clear_last_run();
  }
  // The window lists the text matrices only: what else of the folder looks like data is counted
  // beside "Calculate", with the programs that map it (a list of files the window cannot open
  // would only offer failures).
  if (std::string other = other_data_files(std::filesystem::path(from_qt(*folder)), false);
      !other.empty()) {
    other +=
        ". The window maps .txt matrices; Launcher --folder DIR --images maps pictures and "
        ".npy files too, and so does varkon map IMAGE";
    run_notes_.push_back(other);
    show_run_status("");
  }
}

void TForm1::Button11Click() {
  std::error_code ec;
  if (!std::filesystem::exists(kLastFilesName, ec)) return;
  show_file_list(read_lines(kLastFilesName));
  Button7Click();
}

void TForm1::Button7Click() {
  // Whatever this opening gives, nothing of the last file's run stays beside it.
  clear_last_run();
  Label28->setText("Int_count=");
  const auto list = platform::memo_lines(Memo3);
  if (list.empty()) {
    Label8->setText("-");
    return;
  }
  const int n = normalise_file_number(leading_whole_number(from_qt(Edit4->text())),
                                      static_cast<int>(list.size()));
  Edit4->setText(QString::number(n));
  const std::filesystem::path file(list[std::size_t(n - 1)]);
  // The window maps text matrices; the list a batch kept ("Open last folder") may name the
  // pictures and arrays it mapped, whose bytes read as text would make a matrix of nonsense.
  if (file.extension() != ".txt") {
    show_message("\"" + file.string() +
                 "\" is no text matrix: the window opens .txt files; pictures and .npy files "
                 "are mapped by Launcher --folder DIR --images");
    return;
  }
  const Preprocessing preprocessing =
      preprocessing_of(CheckBox7->isChecked(), CheckBox11->isChecked(), from_qt(Edit12->text()));
  const OpenResult result = open_matrix_file(*store, file, preprocessing);
  if (result.outcome != OpenOutcome::Opened) {
    show_message(result.message);
    return;
  }
  show_matrix(*store);
  Estimating_valuesClick();
  // How the file was read (commas found, a header skipped) and what the reading made of text
  // that is not one number per cell (empty values and lines, rows shorter or longer than the
  // first, numbers out of range), told once for the file.
  if (const std::string note = opening_note(result); !note.empty()) show_message(note);
}

void TForm1::Estimating_valuesClick() {
  // Nothing to plan before a matrix is open; writing S and Nth back must not plan twice.
  if (!matrix_open() || estimating_) return;
  estimating_ = true;
  const Estimate estimate =
      varkon::Estimating_values({from_qt(Edit1->text()), from_qt(Edit6->text()),
                                 from_qt(Edit9->text()), from_qt(Edit3->text()), selected_kernel(),
                                 store->Row_count, store->Col_count, max_workers()});
  if (Edit1->text() != QString::number(estimate.S)) Edit1->setText(QString::number(estimate.S));
  if (Edit3->text() != QString::number(estimate.Nth)) Edit3->setText(QString::number(estimate.Nth));
  estimating_ = false;
  show_plan(estimate, 0);
}

}  // namespace varkon::launcher

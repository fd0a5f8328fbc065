// The series file: "Open file", "Show" and the copy buttons.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "calculator/window/Unit1.h"
#include "common/column_reading.h"
#include "common/init_file.h"
#include "common/text_lines.h"
#include "common/whole_number.h"
#include "platform/window/clipboard.h"
#include "platform/window/events.h"
#include "platform/window/file_dialog.h"

namespace varkon {

namespace {

// "File is not correct", with the file and why: a series file has at least 3 lines.
std::string not_correct_text(const std::filesystem::path& path, std::size_t lines) {
  const std::string held = lines == 0   ? "is empty"
                           : lines == 1 ? "holds 1 line"
                                        : "holds " + std::to_string(lines) + " lines";
  return "File is not correct: \"" + path.string() + "\" " + held +
         "; a series file has at least 3 lines (5 to compute)";
}

}  // namespace

// Loads a series file as "Open file" does.
void TForm1::load_series_file(const std::filesystem::path& path) {
  Memo_user_data->clear();
  Memo_xn->clear();  // the last file's values; "Show" fills it again for this one
  Data_lines.clear();
  show_series_file(read_series_file(path));
}

// A series file read, as "Open file" and "Open All Files" show it: the lines, the labels, the
// preview, the column count and the length from init line 4.
void TForm1::show_series_file(const SeriesFile& file) {
  Memo_user_data->clear();
  Data_file = file.path;
  Data_lines = file.lines;
  Total_lines = file.total_lines;
  Data_utf8_mark = file.utf8_mark;
  Label_file_name->setText("file name=" + to_qt(file.path.string()));
  Label11->setText(to_qt(file.path.filename().string()));
  Label_total_lines->setText(QString("Total lines=%1").arg(Total_lines));
  Preview_lines = static_cast<int>(std::min<std::size_t>(Data_lines.size(), 10));
  if (Preview_lines < 3) {
    // Nothing of the last file stays beside this one's name: no columns, no series length.
    Number_of_columns = 0;
    Label_number_of_columns->setText("Number of columns=0");
    Edit_N->setText(to_qt(n_text_from_line(init_line_text(4))));
    engine.state().N_xn = 0;
    Label2_N->setText("N=0");
    return;
  }
  set_memo_lines(Memo_user_data,
                 std::vector<std::string>(Data_lines.begin(), Data_lines.begin() + Preview_lines));
  Number_of_columns = file.columns;
  Label_number_of_columns->setText(QString("Number of columns=%1").arg(Number_of_columns));
  Edit_N->setText(to_qt(n_text_from_line(init_line_text(4))));
}

void TForm1::Open_file_buttonClick() {
  Preview_lines = 0;
  ButtonDisabled disabled(Open_file_button);
  const auto path = platform::choose_file_to_open(this, "Open TXT file", "Data(*.txt)",
                                                  options_.open_file_answer);
  if (!path) return;
  const std::filesystem::path file(from_qt(*path));
  load_series_file(file);
  // "Show" would give a file of no series the shortest length, 5, as if it had one.
  if (Preview_lines < 3) {
    show_message(not_correct_text(file, Data_lines.size()));
    return;
  }
  Button_column_showClick();
}

void TForm1::Button_column_showClick() {
  NetworkState& st = engine.state();
  st.N_xn = bound_series_length(leading_whole_number(from_qt(Edit_N->text())),
                                static_cast<int>(Data_lines.size()));
  Edit_N->setText(QString::number(st.N_xn));
  Label2_N->setText(QString("N=%1").arg(st.N_xn));
  platform::process_pending_events();
  if (Preview_lines < 5) return;

  ButtonDisabled disabled(Button_column_show);
  Memo_xn->clear();
  const ColumnChoice choice =
      bound_column(leading_whole_number(from_qt(Edit_column->text())), Number_of_columns);
  if (choice.corrected) Edit_column->setText(QString::number(choice.column));
  Column_index = choice.column;
  platform::process_pending_events();
  const std::string name = from_qt(Label11->text());
  ColumnReading reading;
  try {
    reading = read_series_column(Data_lines, name, Column_index, st.N_xn, st.Arr_xn,
                                 decimal_separator, Number_of_columns);
  } catch (const SeriesRefused& refused) {
    throw StepRefused(refused.what());
  }
  set_memo_lines(Memo_xn, reading.preview);
  // What the reading made of cells that are not plainly numbers (no number, an empty line, a
  // number too large for a double) is told once for each file, column and length: every START
  // shows the column again.
  std::string warning = column_warning(reading, Column_index, Number_of_columns);
  if (Data_utf8_mark) warning = kUtf8MarkTold + (warning.empty() ? "" : "; " + warning);
  if (warning.empty()) return;
  const std::string text = "\"" + name + "\": " + warning;
  const std::string told = from_qt(Label_file_name->text()) + "|" + text;
  if (told != last_warning_) {
    last_warning_ = told;
    show_message(text);
  }
}

void TForm1::Button_copy_xnClick() {
  ButtonDisabled disabled(Button_copy_xn);
  platform::copy_to_clipboard(Memo_xn->toPlainText());
}

void TForm1::Button8Click() {
  platform::copy_to_clipboard(Edit_Varkon->text());
}

void TForm1::Button_copy_resultClick() {
  ButtonDisabled disabled(Button_copy_result);
  platform::copy_to_clipboard(Memo_Result->toPlainText());
}

}  // namespace varkon

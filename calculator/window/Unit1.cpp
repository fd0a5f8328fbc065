// The calculator window: controls and their layout, start-up, and the helpers the handlers
// share. Sections: helpers, construction, layout, start-up (FormCreate).

#include "calculator/window/Unit1.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/cli_options.h"
#include "common/decimal_separator.h"
#include "common/default_method.h"
#include "common/init_file.h"
#include "common/text_lines.h"
#include "platform/window/events.h"
#include "platform/window/message_box.h"

namespace varkon {

// ==== Helpers ===================================================================================

void TForm1::pause_ms(int ms) {
  platform::pause_ms(ms);
}

// "Time passed [s]=" and the whole seconds since `since`, halves to the even number.
QString TForm1::elapsed_text(std::chrono::steady_clock::time_point since) const {
  // The steady clock never runs backwards, so a change of the system time during a run can't
  // distort the result.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5 s
  // shows as 2 and 3.5 s as 4.
  return QString("Time passed [s]=%1").arg(static_cast<long long>(std::nearbyint(seconds)));
}

// Reads the memo again on each call, so a line edited in the window counts from the next use on,
// without a reload of the file.
std::vector<std::string> TForm1::init_lines() const {
  return memo_lines(Memo3);
}

const std::string TForm1::init_line_text(int index) const {
  return init_line(init_lines(), index);
}

// The order of the array defines the method numbers: index 0 is Method 1, so a checked
// RadioButton4, at index 3, gives 4. select_method has to list the buttons in the same order.
int TForm1::selected_method() const {
  const QRadioButton* buttons[] = {RadioButton1, RadioButton2, RadioButton3,
                                   RadioButton4, RadioButton5, RadioButton6};
  for (int m = 0; m < 6; ++m) {
    if (buttons[m]->isChecked()) return m + 1;
  }
  // Reached only when no button is checked.
  return kCalculatorMethod;
}

// The method must lie in 1..6, as it is used as an index without a check. Checking one button
// unchecks the others through the exclusive group made in build_layout.
void TForm1::select_method(int method) {
  QRadioButton* buttons[] = {RadioButton1, RadioButton2, RadioButton3,
                             RadioButton4, RadioButton5, RadioButton6};
  buttons[method - 1]->setChecked(true);
}

// ==== Construction ==============================================================================

TForm1::TForm1(Options options) : engine(options.threads), options_(std::move(options)) {
  // The options parameter has been moved from by now, so the body reads the member options_.
  decimal_separator = options_.decimal_separator.value_or(user_decimal_separator());
  // These three calls depend on their order: build_layout creates the controls, connect_handlers
  // dereferences them, and FormCreate fills them and may start Timer1, whose timeout must be
  // connected by then.
  build_layout();
  connect_handlers();
  FormCreate();
}

namespace {

// Returns a button without a parent; adding it to a layout gives it to the widget that carries the
// layout, which then deletes it. The caption is decoded as UTF-8, which the two captions with a
// Cyrillic first letter need.
QPushButton* button(const char* caption) {
  return new QPushButton(QString::fromUtf8(caption));
}
QLabel* label(const char* text) {
  return platform::make_label(QString::fromUtf8(text));
}

// Without wrapping, each line of text stays one row on the screen, so columns of numbers keep
// their shape and long lines scroll sideways.
QPlainTextEdit* memo() {
  auto* m = new QPlainTextEdit;
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  return m;
}

// The text repeats facts set elsewhere, such as the limit 19625 (also the opening text of Edit_N),
// the button captions and the meaning of the init file's lines, so a change to one of those needs
// a change here as well.
constexpr const char* kManual =
    "How to calculate the Varkon entropy of a time series\n"
    "\n"
    "1. \"Open file\" loads a series file: a text file of numeric columns separated by tabs, one "
    "value per line. Dots and commas are both read as decimal marks.\n"
    "2. Choose the column (\"Column\") and the series length (\"N=\", at most 19625) and press "
    "\"Show\" to see its first values.\n"
    "3. Choose the filling method of the reservoir (Method 1 .. Method 6) and the number of "
    "training epochs.\n"
    "4. \"START\" runs the nine steps; the entropy appears in \"Varkon=\" and one line is added "
    "to the result table. The steps can also be run one by one, in order.\n"
    "5. \"START of all columns\" computes every column twice, with the epoch counts of lines 1 "
    "and 2 of the init file, and writes the result file into DATA_RESULT.\n"
    "6. \"Open All Files\" on the \"Init\" tab does that for every .txt file of the DATA folder "
    "and then closes the program. With AUTO=YES on line 3 of Init.txt it starts by itself.\n"
    "\n"
    "\"STOP\" ends the running calculation after the image under way; closing the window does "
    "too.";

}  // namespace

// Creates the controls and places them tab by tab, with their opening values; no handler is
// connected yet. Widgets start without a parent and get one when their layout is attached.
// FormCreate later overrides the method, N and Label12 from the init file.
void TForm1::build_layout() {
  setWindowTitle("Varkon calculator 1.0.0.4");
  PageControl1 = new QTabWidget;
  setCentralWidget(PageControl1);

  // ---- "Varkon" tab: algorithm panel | series panel | result panel --------------------------
  auto* varkon_tab = new QWidget;
  auto* columns = new QHBoxLayout(varkon_tab);

  Panel2 = new QGroupBox("The algorithm of Varkon calculation ");
  auto* algorithm = new QGridLayout(Panel2);
  Button_Step_1 = button("Step 1: Loading time series xn");
  Button_Step_2 = button("Step 2: Loading MNIST-10 and T-pattern");
  Button_Step_3 = button("Step 3: Initializing weights");
  Button_Step_4 = button("Step 4: Filling the matrix of the reservoir W1");
  Button_Step_5 = button("Step 5: Calculating normalization coefficients");
  Button_Step_6 = button("Step 6: The number of training epochs is");
  Button_Step_7 = button("Step 7: Training of the Kestal");
  Button_Step_8 = button("Step 8: Testing of the Kestal");
  Button_Step_9 = button("Step 9: Varkon calculation");
  Edit_epoch = new QLineEdit("100");
  RadioButton1 = new QRadioButton("Method 1");
  RadioButton2 = new QRadioButton("Method 2");
  RadioButton3 = new QRadioButton("Method 3");
  RadioButton4 = new QRadioButton("Method 4");
  RadioButton5 = new QRadioButton("Method 5");
  RadioButton6 = new QRadioButton("Method 6");
  // A button group is exclusive by default, so exactly one method stays checked after the first
  // choice.
  auto* methods = new QButtonGroup(this);
  auto* method_box = new QWidget;
  auto* method_grid = new QGridLayout(method_box);
  method_grid->setContentsMargins(0, 0, 0, 0);
  int m = 0;
  for (QRadioButton* b :
       {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5, RadioButton6}) {
    methods->addButton(b);
    // Fills the grid column by column, three to a column: Method 5 has m = 4 and lands in row 1,
    // column 1, beside Method 2.
    method_grid->addWidget(b, m % 3, m / 3);
    ++m;
  }
  // Needs all six buttons to exist and to be in the group. It is the default that stays when the
  // init file names no method.
  select_method(kCalculatorMethod);
  Label2_N = label("N=0");
  Label_load_status = label("---");
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Label_epoch = label("Current epoch =");
  Label1 = label("Varkon=");
  Edit_Varkon = new QLineEdit;
  Label_Time = label("Time passed [s]=");
  Button_start = button("START");
  Button11 = button("STOP");
  Button8 = button("Copy to clipboard");

  // A control that shares its row with the next one uses plain row, and the last one in the row
  // uses row++. A new control put in between must keep to this, or two widgets land in the same
  // cell.
  int row = 0;
  algorithm->addWidget(Button_Step_1, row, 0);
  algorithm->addWidget(Label2_N, row++, 1);
  algorithm->addWidget(Button_Step_2, row, 0);
  algorithm->addWidget(Label_load_status, row++, 1);
  // The last two arguments are the row span and the column span: the bar takes one row and both
  // columns.
  algorithm->addWidget(ProgressBar1, row++, 0, 1, 2);
  algorithm->addWidget(Button_Step_3, row++, 0);
  algorithm->addWidget(Button_Step_4, row, 0);
  algorithm->addWidget(method_box, row++, 1);
  algorithm->addWidget(Button_Step_5, row++, 0);
  algorithm->addWidget(Button_Step_6, row, 0);
  algorithm->addWidget(Edit_epoch, row++, 1);
  algorithm->addWidget(Button_Step_7, row, 0);
  algorithm->addWidget(Label_epoch, row++, 1);
  algorithm->addWidget(Button_Step_8, row++, 0);
  algorithm->addWidget(Button_Step_9, row++, 0);
  // This inner layout has no parent widget yet; its controls get theirs when addLayout below joins
  // it to the panel's grid.
  auto* value_row = new QHBoxLayout;
  value_row->addWidget(Label1);
  value_row->addWidget(Edit_Varkon);
  value_row->addWidget(Button8);
  algorithm->addLayout(value_row, row++, 0, 1, 2);
  algorithm->addWidget(Label_Time, row++, 0, 1, 2);
  auto* start_row = new QHBoxLayout;
  start_row->addWidget(Button_start);
  start_row->addWidget(Button11);
  algorithm->addLayout(start_row, row++, 0, 1, 2);
  // Here row is one past the last used row. The empty row takes the spare height, so the controls
  // stay together at the top instead of spreading out.
  algorithm->setRowStretch(row, 1);
  // The stretch factors of the three panels are 5, 4 and 5: where minimum sizes allow, 1400 pixels
  // are shared as 500, 400 and 500.
  columns->addWidget(Panel2, 5);

  auto* series = new QGroupBox("Time series");
  auto* series_layout = new QGridLayout(series);
  Open_file_button = button("Open file");
  Memo_user_data = memo();
  Label_file_name = label("file name=");
  Label_file_name->setWordWrap(true);
  Label11 = label("--");
  Label_total_lines = label("Total lines=");
  Label_number_of_columns = label("Number of columns=");
  Label74 = label("Column");
  Edit_column = new QLineEdit("1");
  Button_column_show = button("Show");
  Label_N = label("N=");
  Edit_N = new QLineEdit("19625");
  // Room for the longest N, 19625, and the field's frame, however narrow the window.
  for (QLineEdit* e : {Edit_column, Edit_N}) {
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QString(7, '0')));
  }
  Label5 = label("Time series xn");
  Label12 = label("--");
  Label8 = label("n");
  Label9 = label("xn");
  Memo_xn = memo();
  Button_copy_xn = button("Сopy xn to clipboard");  // first letter: Cyrillic Es
  // The second grid counts its rows from 0 again.
  row = 0;
  series_layout->addWidget(Open_file_button, row, 0);
  series_layout->addWidget(Label11, row++, 1, 1, 3);
  series_layout->addWidget(Label_file_name, row++, 0, 1, 4);
  // One above the other, as the column and the length below: side by side they would make the
  // window too wide for a 1024-pixel screen.
  series_layout->addWidget(Label_total_lines, row++, 0, 1, 4);
  series_layout->addWidget(Label_number_of_columns, row++, 0, 1, 4);
  series_layout->addWidget(Memo_user_data, row++, 0, 1, 4);
  series_layout->addWidget(Label74, row, 0);
  series_layout->addWidget(Edit_column, row++, 1, 1, 3);
  series_layout->addWidget(Label_N, row, 0);
  series_layout->addWidget(Edit_N, row++, 1, 1, 3);
  series_layout->addWidget(Button_column_show, row++, 0, 1, 4);
  series_layout->addWidget(Label5, row, 0, 1, 2);
  series_layout->addWidget(Label12, row++, 2, 1, 2);
  series_layout->addWidget(Label8, row, 0);
  series_layout->addWidget(Label9, row++, 1);
  series_layout->addWidget(Memo_xn, row++, 0, 1, 4);
  series_layout->addWidget(Button_copy_xn, row++, 0, 1, 4);
  // Rows 4 and 10 are those of Memo_user_data and Memo_xn, counted by hand from the calls above. A
  // row inserted before them shifts both numbers. Spare height goes one part to the file's text
  // and two parts to the series.
  series_layout->setRowStretch(4, 1);
  series_layout->setRowStretch(10, 2);
  columns->addWidget(series, 4);

  auto* results = new QGroupBox("Results");
  auto* result_layout = new QGridLayout(results);
  Button_start_all = button("START of all columns");
  Button10 = button("STOP");
  Label_Time_all = label("Time passed [s]=");
  Label4 = label("Result");
  Label7 = label("column     Varkon   Epoch        N          file");
  Memo_Result = memo();
  Button_copy_result = button("Сopy result to clipboard");  // first letter: Cyrillic Es
  row = 0;
  result_layout->addWidget(Button_start_all, row, 0);
  result_layout->addWidget(Button10, row++, 1);
  result_layout->addWidget(Label_Time_all, row++, 0, 1, 2);
  result_layout->addWidget(Label4, row++, 0, 1, 2);
  result_layout->addWidget(Label7, row++, 0, 1, 2);
  result_layout->addWidget(Memo_Result, row++, 0, 1, 2);
  result_layout->addWidget(Button_copy_result, row++, 0, 1, 2);
  // Row 4 holds Memo_Result, which takes all the spare height of this panel.
  result_layout->setRowStretch(4, 1);
  columns->addWidget(results, 5);
  PageControl1->addTab(varkon_tab, "Varkon");

  // ---- "Manual" and "About" ------------------------------------------------------------------
  auto* manual = new QPlainTextEdit(kManual);
  manual->setReadOnly(true);
  PageControl1->addTab(manual, "Manual");
  auto* about = new QWidget;
  auto* about_layout = new QVBoxLayout(about);
  about_layout->addWidget(label("Varkon calculator"));
  about_layout->addWidget(label("Version 1.0.0.4"));
  about_layout->addStretch(1);
  PageControl1->addTab(about, "About");

  // ---- "Init" --------------------------------------------------------------------------------
  auto* init_tab = new QWidget;
  auto* init_layout = new QGridLayout(init_tab);
  Label6 = label("Init file");
  Memo3 = memo();
  Label10 = label("Result");
  Memo4 = memo();
  Memo5 = memo();
  Label13 = label("TURBO");
  Memo6 = memo();
  Memo6->setPlainText("0 0  0");
  Open_ALL_file_button = button("Open All Files");
  init_layout->addWidget(Label6, 0, 0);
  init_layout->addWidget(Memo3, 1, 0);
  init_layout->addWidget(Label10, 0, 1);
  init_layout->addWidget(Memo4, 1, 1);
  init_layout->addWidget(label("DATA"), 0, 2);
  init_layout->addWidget(Memo5, 1, 2);
  init_layout->addWidget(Label13, 2, 0);
  init_layout->addWidget(Memo6, 3, 0);
  init_layout->addWidget(Open_ALL_file_button, 3, 2);
  // Row 1 holds the three tall memos and row 3 the TURBO memo with the batch button; spare height
  // is shared between them three to one.
  init_layout->setRowStretch(1, 3);
  init_layout->setRowStretch(3, 1);
  PageControl1->addTab(init_tab, "Init");

  // Only created and given its interval here. It starts in FormCreate, and only when the init file
  // asks for the automatic run.
  Timer1 = new QTimer(this);
  Timer1->setInterval(options_.pacing.auto_start_ms);

  // The opening size, within the screen's free area with room for a window manager's frame: a
  // 1024 x 768 screen shows the whole window.
  const QSize free = screen()->availableGeometry().size() - QSize(16, 48);
  // The order matters: the size is first cut to the free area, then raised to the layout's
  // minimum, so the minimum wins on a very small screen. With 1024 x 768 free, the limit is 1008 x
  // 720 and 1240 x 780 is cut to that.
  resize(QSize(1240, 780).boundedTo(free).expandedTo(minimumSizeHint()));
}

// Must name the same buttons that connect_handlers passes to on_work. One left out would look
// enabled during a run while its clicks are ignored.
std::vector<QAbstractButton*> TForm1::work_buttons() const {
  return {Button_Step_1,      Button_Step_2,       Button_Step_3,    Button_Step_4,
          Button_Step_5,      Button_Step_6,       Button_Step_7,    Button_Step_8,
          Button_Step_9,      Button_start,        Button_start_all, Open_file_button,
          Button_column_show, Open_ALL_file_button};
}

// Keeps the flag and the look of the buttons together. It is a plain switch, not a counter: a
// nested pair of calls would release the buttons when the inner work ends, which the busy_ test
// before each set_busy(true) prevents.
void TForm1::set_busy(bool on) {
  busy_ = on;
  for (QAbstractButton* b : work_buttons()) b->setEnabled(!on);
}

void TForm1::connect_handlers() {
  // Work started by a click runs alone: a step clicked while another works (Step 3 or 4 during
  // training would change W1 under it) is ignored until the work has ended.
  auto on_work = [this](QPushButton* b, void (TForm1::*handler)()) {
    // The member pointer is captured by value because on_work's parameters are gone when the click
    // comes. With this as the context object, the connection ends when the window is destroyed.
    QObject::connect(b, &QPushButton::clicked, this, [this, handler] {
      if (busy_) return;
      set_busy(true);
      // set_busy(false) is reached only when run_guarded returns, so an exception from a handler
      // has to end inside run_guarded; otherwise the buttons would stay disabled.
      run_guarded([this, handler] { (this->*handler)(); });
      set_busy(false);
    });
  };
  on_work(Button_Step_1, &TForm1::Button_Step_1Click);
  on_work(Button_Step_2, &TForm1::Button_Step_2Click);
  on_work(Button_Step_3, &TForm1::Button_Step_3Click);
  on_work(Button_Step_4, &TForm1::Button_Step_4Click);
  on_work(Button_Step_5, &TForm1::Button_Step_5Click);
  on_work(Button_Step_6, &TForm1::Button_Step_6Click);
  on_work(Button_Step_7, &TForm1::Button_Step_7Click);
  on_work(Button_Step_8, &TForm1::Button_Step_8Click);
  on_work(Button_Step_9, &TForm1::Button_Step_9Click);
  on_work(Button_start, &TForm1::Button_startClick);
  // STOP is connected with on_click because it has to act while busy_ is true; on_work would drop
  // exactly the clicks that matter. The copy buttons start no work and are connected the same way.
  on_click(Button11, &TForm1::Button11Click);
  on_click(Button10, &TForm1::Button10Click);
  on_click(Button8, &TForm1::Button8Click);
  on_work(Open_file_button, &TForm1::Open_file_buttonClick);
  on_work(Button_column_show, &TForm1::Button_column_showClick);
  on_click(Button_copy_xn, &TForm1::Button_copy_xnClick);
  on_work(Button_start_all, &TForm1::Button_start_allClick);
  on_click(Button_copy_result, &TForm1::Button_copy_resultClick);
  on_work(Open_ALL_file_button, &TForm1::Open_ALL_file_buttonClick);
  // The timer repeats, so a tick dropped here because of other work is followed by another one an
  // interval later. The automatic run sets busy_ itself, so clicks on work buttons are ignored
  // until it ends.
  QObject::connect(Timer1, &QTimer::timeout, this, [this] {
    if (busy_) return;  // the automatic batch waits for work started by hand
    set_busy(true);
    run_guarded([this] { Timer1Timer(); });
    set_busy(false);
  });
}

// ==== Start-up ==================================================================================

void TForm1::FormCreate() {
  // Comes first because both the init file and the list of data files are looked up from Exe_dir.
  Exe_dir = options_.exe_dir.empty() ? executable_dir() : options_.exe_dir;

  Memo3->clear();
  try {
    // When reading throws, the memo stays cleared; the size tests below then fail, and the method
    // and N from build_layout remain, with no automatic start.
    set_memo_lines(Memo3, read_init_file(Exe_dir / kInitFileName));
  } catch (const std::exception& error) {
    show_error(error.what());  // the window still opens, with its defaults
  }
  const auto lines = init_lines();
  if (lines.size() > 3) {
    const int method = method_from_line(lines[3]);
    // 0 stands for a line that names no method. It must not reach select_method, which would index
    // the element before its array.
    if (method != 0) select_method(method);
  }
  if (lines.size() > 4) Edit_N->setText(to_qt(n_text_from_line(lines[4])));

  // ".txt" in any letter case counts, as the file dialogs of the desktop match it.
  Memo4->clear();
  set_memo_lines(Memo5, list_data_files(Exe_dir));

  // Stays false when the file has fewer than three lines. The automatic() accessor reports this
  // value to code outside the class.
  automatic_ = lines.size() > 2 && is_auto_line(lines[2]);
  // A worker is watched by its Launcher, not by a person: what it has to say must not wait for a
  // click while the run waits for it.
  set_unattended(automatic_);
  if (automatic_) {
    Label12->setText("AUTO");
    Label12->setStyleSheet("color: #ff0000;");
    // A timer fires only from the event loop, so the batch begins after the constructor has
    // finished, never inside it.
    Timer1->start();
  } else {
    // Clears the placeholder dashes from build_layout, so the label shows text only for an
    // automatic run.
    Label12->setText("");
  }
}

}  // namespace varkon

// The Launcher window: controls and their layout, start-up, and the helpers the handlers
// share. Sections: paint boxes, helpers, construction, layout, start-up (FormCreate).

#include "launcher/window/Unit1.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <tuple>

#include "common/cli_options.h"
#include "common/decimal_separator.h"
#include "common/default_method.h"
#include "common/init_file.h"
#include "common/map_options.h"
#include "common/text_lines.h"
#include "launcher/run/worker_folders.h"
#include "platform/processes/local_worker_launcher.h"
#include "platform/window/message_box.h"

namespace varkon::launcher {

// ==== Paint boxes ==============================================================================

PaintBox::PaintBox(RgbImage* image, int side, int smallest_side) : image_(image), side_(side) {
  setMinimumSize(smallest_side, smallest_side);
  // As large as asked for at most: the window's extra room goes to the run column, and the
  // window decides the side (fit_pictures).
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  *image_ = RgbImage(side, side);
}

void PaintBox::set_picture(Painter painter) {
  painter_ = std::move(painter);
  draw();
}

void PaintBox::set_side(int side) {
  if (side == side_) return;
  side_ = side;
  updateGeometry();
}

void PaintBox::draw() {
  const int w = std::max(1, width());
  const int h = std::max(1, height());
  *image_ = painter_ ? painter_(w, h) : RgbImage(w, h);
  update();
}

void PaintBox::resizeEvent(QResizeEvent*) {
  draw();
}

void PaintBox::paintEvent(QPaintEvent*) {
  if (image_ == nullptr || image_->width == 0) return;
  const QImage picture(image_->rgb.data(), image_->width, image_->height, image_->width * 3,
                       QImage::Format_RGB888);
  // A picture of a matrix that is not square is narrower or lower than the box: centred.
  QPainter(this).drawImage((width() - image_->width) / 2, (height() - image_->height) / 2, picture);
}

// ==== Helpers ==================================================================================

// Reading a line past the last one gives an empty text; writing one changes nothing.
std::string TForm1::init_copy_line(int index) const {
  return index < int(init_copy.size()) ? init_copy[std::size_t(index)] : std::string();
}

void TForm1::set_init_copy_line(int index, const std::string& text) {
  if (index >= int(init_copy.size())) return;
  init_copy[std::size_t(index)] = text;
  set_memo_lines(Memo5, init_copy);
}

KernelType TForm1::selected_kernel() const {
  if (SQCi_R->isChecked()) return KernelType::SQCi_R;
  if (SQRo_R->isChecked()) return KernelType::SQRo_R;
  if (SQCo_R->isChecked()) return KernelType::SQCo_R;
  return KernelType::CIR_R;
}

int TForm1::selected_method() const {
  const QRadioButton* buttons[] = {W1M_1, W1M_2, W1M_3, W1M_4, W1M_5, W1M_6};
  for (int m = 0; m < 6; ++m) {
    if (buttons[m]->isChecked()) return m + 1;
  }
  return kLauncherMethod;
}

std::filesystem::path TForm1::template_folder() const {
  return Exe_dir / "Varkon_for_copy";
}
std::unique_ptr<SeriesExecutor> TForm1::make_executor() const {
  if (options_.executor) return options_.executor();
  return std::make_unique<WorkerFolderExecutor>(std::make_unique<platform::LocalWorkerLauncher>(),
                                                Exe_dir);
}
bool TForm1::matrix_open() const {
  return !store->path.empty();
}

bool TForm1::busy() const {
  return preparing_ || finishing_ || Timer1->isActive() || Timer2->isActive();
}

// While a run waits, the parameters stay as the run started: its outputs are named by them.
// "ALL+1" stays free: unticking it during a run ends the chain after the current file.
void TForm1::lock_parameters(bool locked) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           Button6, Button11, Button7, Edit4,  CheckBox7, CheckBox11,     Edit12, Panel3,
           Edit1,   Edit6,    Edit9,   Edit3,  W1M_1,     W1M_2,          W1M_3,  W1M_4,
           W1M_5,   W1M_6,    Edit17,  Edit18, Edit19,    CheckBox_resume}) {
    w->setEnabled(!locked);
  }
}

// ==== Construction =============================================================================

TForm1::TForm1(Options options)
    : store(std::make_unique<MatrixStore>()), options_(std::move(options)) {
  decimal_separator = options_.decimal_separator.value_or(user_decimal_separator());
  build_layout();
  clear_maps();
  connect_handlers();
  FormCreate();
}

TForm1::~TForm1() = default;

std::vector<QString> about_lines() {
  return {
      "Software for calculating Varkon2D  v1.0",
      "",
      "1.\tRun the program Varkon2D_v1.0\\Launcher.exe",
      "2.\tSelect the folder where the data files are located.",
      "The files must be text files ( .txt ) with an array of data where the number of rows is "
      "equal to the number of columns. The elements on each line are ",
      "separated by spaces.",
      "3.\tAfter selecting a folder, the image of the first file will automatically open in the "
      "'Original window image '.",
      "4.\tThe button 'Open file N =' opens any other file with the serial number specified in "
      "the field next to it.",
      "5.\tOptionally select the preprocessing method 'Removing the mean value' or 'Removing "
      "constant'.",
      "6.\tSet the parameters of the method.",
      "Kernel type : CIR_R, SQCi_R , SQRo_R or SQCo_R",
      "Step: S",
      "Kernel radius: R",
      "Offset: DL",
      "Matrix filling method: W1M_1- W1M_6",
      "Number of Epochs: Ep1",
      "Auxiliary number of epochs for calculating learning inertia: Ep2",
      "",
      "7.\tSet the number of processor threads 'Nth = '. The maximum value is 30. For optimal "
      "processor load, it is recommended to set Nth to the number of ",
      "logical processors -1.",
      "8.\tCalculations are started using the 'Calculate' button.",
      "9.\tAuxiliary modules will be launched during the calculation.",
      "10.\tAfter the calculation, files with the results will appear in the same folder as the "
      "initial data.",
      QString::fromUtf8("11.\tOption \u2018All+1\u2019 allows to calculate all files from the "
                        "data folder."),
      "",
  };
}

namespace {

// The maps' sides at the opening size, and the smallest they shrink to in a small window (a
// 1024 x 768 screen).
constexpr int kMainSide = 400;
constexpr int kSmallSide = 170;
constexpr int kMainSmallestSide = 250;
constexpr int kOpeningWidth = 1230;
constexpr int kOpeningHeight = 679;

int small_side(int main_side) {
  return (main_side * kSmallSide + kMainSide / 2) / kMainSide;
}

QLabel* label(const QString& text) {
  return platform::make_label(text);
}

// The lines of `text` that fit `max_lines` lines of `width`: its own lines, each wrapped at word
// boundaries, as many as there is room for; a line too wide and the last line, when more text
// follows, are elided. `cut` tells whether anything was left out.
QStringList fitted_lines(const QString& text, const QFont& font, int width, int max_lines,
                         Qt::TextElideMode elide, bool* cut) {
  const QFontMetrics metrics(font);
  QStringList shown;
  *cut = false;
  auto add = [&](const QString& line) {
    const QString fitted = metrics.elidedText(line, elide, width);
    if (fitted != line) *cut = true;
    shown << fitted;
  };
  const QStringList paragraphs = text.split('\n');
  for (int p = 0; p < paragraphs.size(); ++p) {
    if (shown.size() == max_lines) {
      *cut = true;
      break;
    }
    const QString& paragraph = paragraphs[p];
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      if (shown.size() + 1 == max_lines) {
        // The last line there is room for takes the rest of the text, elided.
        add(paragraph.mid(line.textStart()).trimmed());
        if (p + 1 < paragraphs.size()) *cut = true;
        break;
      }
      add(paragraph.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
  }
  return shown;
}

// A label whose size does not follow its text. Progress and file texts change many times in a
// run; were the layout to follow them, the pictures beside them would jump sideways and the
// window would widen for good. A wrapping QLabel is no answer either: it makes its whole column
// lay out at its preferred height, and the controls under a picture then slide over it. So this
// one keeps the room of `lines` lines at whatever width the layout gives it (at least the width
// of `width_sample`), wraps its text within that room and elides what does not fit; text() stays
// the whole text, shown as a tool tip when cut.
class SteadyLabel : public QLabel {
 public:
  SteadyLabel(const QString& text, int lines, Qt::TextElideMode elide = Qt::ElideRight,
              const QString& width_sample = QString())
      : QLabel(text), lines_(lines), elide_(elide), width_sample_(width_sample) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  QSize minimumSizeHint() const override {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return QSize(metrics.horizontalAdvance(width_sample_) + m.left() + m.right() + 2 * margin(),
                 lines_ * metrics.lineSpacing() + m.top() + m.bottom() + 2 * margin());
  }
  QSize sizeHint() const override { return minimumSizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QRect room = text_room();
    bool cut = false;
    const QStringList lines = fitted_lines(text(), font(), room.width(), lines_, elide_, &cut);
    const int line_height = QFontMetrics(font()).lineSpacing();
    const auto align =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    QPainter painter(this);
    for (int i = 0; i < int(lines.size()); ++i) {
      const QRect line(room.left(), room.top() + i * line_height, room.width(), line_height);
      style()->drawItemText(&painter, line, int(align | Qt::AlignVCenter), palette(), isEnabled(),
                            lines[i], foregroundRole());
    }
  }

  bool event(QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !toolTip().isEmpty()) return QLabel::event(e);
    bool cut = false;
    fitted_lines(text(), font(), text_room().width(), lines_, elide_, &cut);
    if (cut) {
      QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  QRect text_room() const {
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  }

  int lines_;
  Qt::TextElideMode elide_;
  QString width_sample_;
};

// A column of the page, no wider than its contents ask: the width a wider window adds goes to
// the run column, so the pictures keep their places whatever the window's width.
// Beyond the least its other contents need, it asks only for what its pictures ask.
class TightColumn : public QWidget {
 public:
  TightColumn(QLayout* contents, std::vector<QWidget*> pictures) : pictures_(std::move(pictures)) {
    setLayout(contents);
    contents->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override {
    QSize asks = minimumSizeHint();
    for (const QWidget* p : pictures_) {
      asks.setWidth(std::max(asks.width(), p->sizeHint().width()));
      asks.rheight() += p->sizeHint().height() - p->minimumSizeHint().height();
    }
    return asks;
  }

 private:
  std::vector<QWidget*> pictures_;
};

// A picture with its title and legend, exactly as wide as the picture: however wide the values
// of the legend grow, they never move the picture.
class PictureColumn : public QWidget {
 public:
  explicit PictureColumn(PaintBox* box) : box_(box) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  }
  QSize sizeHint() const override {
    return {box_->sizeHint().width(), layout()->sizeHint().height()};
  }
  QSize minimumSizeHint() const override {
    return {box_->minimumWidth(), layout()->minimumSize().height()};
  }

 private:
  PaintBox* box_;
};

// The "Calculation" page: tells the window when its size changes, so the maps can follow.
class PicturePage : public QWidget {
 public:
  std::function<void()> resized;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (resized) resized();
  }
};

// The title of a picture: it takes what room its legend leaves and elides the rest.
QLabel* picture_title(const QString& text) {
  return new SteadyLabel(text, 1);
}

// The legend of a picture: its smallest value yellow on black, its largest teal on white.
QLabel* smallest_label() {
  auto* l = new QLabel("0");
  l->setStyleSheet("color: #ffff00; background: #000000; padding: 1px 4px;");
  return l;
}
QLabel* largest_label() {
  auto* l = new QLabel("0");
  l->setStyleSheet("color: #008080; background: #ffffff; padding: 1px 4px;");
  return l;
}

// How a picture's title stands to its legend.
enum class TitlePlace { BesideLegend, AboveLegend };

// A picture under its legend, exactly as wide as the picture: however wide the values of the
// legend grow, they never move the picture. Beside the legend they narrow the title; a small
// picture, whose width holds no title beside two values, has its title on a line of its own.
QWidget* picture_column(QLabel* title, QLabel* smallest, QLabel* largest, PaintBox* box,
                        TitlePlace place = TitlePlace::BesideLegend) {
  auto* w = new PictureColumn(box);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(4);
  if (place == TitlePlace::AboveLegend) {
    v->addWidget(title);
    legend->addWidget(smallest);
    legend->addWidget(largest);
    legend->addStretch(1);
  } else {
    legend->addWidget(title, 1);
    legend->addWidget(smallest);
    legend->addWidget(largest);
  }
  v->addLayout(legend);
  v->addWidget(box);
  return w;
}

}  // namespace

void TForm1::build_layout() {
  setWindowTitle("Launcher");
  resize(kOpeningWidth, kOpeningHeight);
  PageControl1 = new QTabWidget;
  setCentralWidget(PageControl1);

  // ---- "Calculation" -------------------------------------------------------------------------
  // Four columns: the matrix over the data, the main map over the parameters, the three small
  // maps, and the run. Every size here is fixed by the pictures and the controls' own texts,
  // never by texts that change while a run goes on, so at the opening size every picture shows
  // whole and nothing moves during a run.
  auto* page_widget = new PicturePage;
  page_widget->resized = [this] { fit_pictures(); };
  TabSheet1 = page_widget;
  auto* page = new QVBoxLayout(TabSheet1);
  page->setContentsMargins(4, 4, 4, 4);
  page->setSpacing(4);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(6);
  page->addLayout(columns, 1);

  PaintBox1 = new PaintBox(&image_buffers[1], kMainSide, kMainSmallestSide);
  PaintBox2 = new PaintBox(&image_buffers[2], kMainSide, kMainSmallestSide);
  PaintBox3 = new PaintBox(&image_buffers[3], kSmallSide, small_side(kMainSmallestSide));
  PaintBox4 = new PaintBox(&image_buffers[4], kSmallSide, small_side(kMainSmallestSide));
  PaintBox5 = new PaintBox(&image_buffers[5], kSmallSide, small_side(kMainSmallestSide));
  Label14 = smallest_label();
  Label15 = largest_label();
  Label43 = picture_title("Varkon2D");
  Label48 = picture_title("Varkon2D");
  Label44 = picture_title("Learning Inertia");
  Label45 = picture_title("-Learning Inertia");
  Label16 = smallest_label();
  Label17 = largest_label();
  Label18 = smallest_label();
  Label19 = largest_label();
  Label20 = smallest_label();
  Label21 = largest_label();
  Label22 = smallest_label();
  Label23 = largest_label();

  // Left: the matrix and the data. The data group takes the height the picture leaves; its
  // file list shrinks first.
  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  picture_columns_.push_back(
      picture_column(picture_title("Original image"), Label14, Label15, PaintBox1));
  left->addWidget(picture_columns_.back());
  auto* data = new QGroupBox("Data");
  auto* data_rows = new QVBoxLayout(data);
  data_rows->setContentsMargins(6, 6, 6, 6);
  data_rows->setSpacing(4);
  Button6 = new QPushButton("Open DATA folder ");
  Button11 = new QPushButton("Open last folder");
  Label7 = new SteadyLabel("Files=", 1, Qt::ElideRight, "Files=0000");
  Button7 = new QPushButton("Open file N=");
  Edit4 = new QLineEdit("1");
  Edit4->setMaximumWidth(Edit4->fontMetrics().horizontalAdvance("00000") + 12);
  // The path of the open matrix changes with every file of an "ALL+1" chain; its middle goes
  // first, so the folder's start and the file name stay.
  Label8 = new SteadyLabel("-", 1, Qt::ElideMiddle);
  Memo3 = new QPlainTextEdit;
  Memo3->setReadOnly(true);
  Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
  // It takes the room the rest leaves, asking for none: the pictures are sized first.
  Memo3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  Memo3->setMinimumSize(120, Memo3->fontMetrics().lineSpacing() * 3);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(Button6);
  folder_row->addWidget(Button11);
  folder_row->addStretch(1);
  // The count of the list leads the row of its files: the folder's buttons alone fill the width
  // of the smallest picture.
  auto* file_row = new QHBoxLayout;
  file_row->addWidget(Label7);
  file_row->addWidget(Button7);
  file_row->addWidget(Edit4);
  file_row->addWidget(Label8, 1);
  data_rows->addLayout(folder_row);
  data_rows->addLayout(file_row);
  data_rows->addWidget(Memo3, 1);
  left->addWidget(data, 1);
  // Under the data: what the last run saved, and where (the column has the room the main map's
  // parameters take beside it).
  Saved_files = new SteadyLabel("", 1, Qt::ElideMiddle);
  Button_saved_folder = new QPushButton("Open folder");
  Button_saved_folder->setEnabled(false);
  auto* saved_row = new QHBoxLayout;
  saved_row->addWidget(Saved_files, 1);
  saved_row->addWidget(Button_saved_folder);
  left->addLayout(saved_row);
  columns->addWidget(new TightColumn(left, {picture_columns_[0]}));

  // Middle: the main map and the parameters.
  auto* middle = new QVBoxLayout;
  middle->setSpacing(6);
  picture_columns_.push_back(picture_column(Label43, Label16, Label17, PaintBox2));
  middle->addWidget(picture_columns_.back());
  auto* parameters = new QGroupBox("Parameters");
  auto* p = new QGridLayout(parameters);
  p->setContentsMargins(6, 4, 6, 4);
  p->setHorizontalSpacing(4);
  p->setVerticalSpacing(3);
  Edit1 = new QLineEdit(QString::number(kStepOption.fallback));
  Edit6 = new QLineEdit(QString::number(kRadiusOption.fallback));
  Edit9 = new QLineEdit(QString::number(kOffsetOption.fallback));
  Edit3 = new QLineEdit("30");
  Edit17 = new QLineEdit(QString::number(kEp1Option.fallback));
  Edit18 = new QLineEdit(QString::number(kEp2Option.fallback));
  Edit19 = new QLineEdit;
  CheckBox7 = new QCheckBox("Removing the mean value");
  CheckBox11 = new QCheckBox("Removing constant");
  Edit12 = new QLineEdit("0");
  Edit11 = new QLineEdit("0");
  Panel3 = new QGroupBox;
  auto* kernels = new QGridLayout(Panel3);
  kernels->setContentsMargins(4, 2, 4, 2);
  kernels->setVerticalSpacing(2);
  CIR_R = new QRadioButton(kernel_type_name(KernelType::CIR_R));
  SQCi_R = new QRadioButton(kernel_type_name(KernelType::SQCi_R));
  SQRo_R = new QRadioButton(kernel_type_name(KernelType::SQRo_R));
  SQCo_R = new QRadioButton(kernel_type_name(KernelType::SQCo_R));
  auto* kernel_group = new QButtonGroup(this);
  int k = 0;
  for (QRadioButton* b : {CIR_R, SQCi_R, SQRo_R, SQCo_R}) {
    kernel_group->addButton(b);
    kernels->addWidget(b, k / 2, k % 2);
    ++k;
  }
  CIR_R->setChecked(true);
  auto* techniques = new QGroupBox("Techniques ");
  auto* t = new QGridLayout(techniques);
  t->setContentsMargins(4, 2, 4, 2);
  t->setVerticalSpacing(2);
  W1M_1 = new QRadioButton("W1M_1");
  W1M_2 = new QRadioButton("W1M_2");
  W1M_3 = new QRadioButton("W1M_3");
  W1M_4 = new QRadioButton("W1M_4");
  W1M_5 = new QRadioButton("W1M_5");
  W1M_6 = new QRadioButton("W1M_6");
  auto* method_group = new QButtonGroup(this);
  QRadioButton* const methods[] = {W1M_1, W1M_2, W1M_3, W1M_4, W1M_5, W1M_6};
  int m = 0;
  for (QRadioButton* b : methods) {
    method_group->addButton(b);
    t->addWidget(b, m / 3, m % 3);
    ++m;
  }
  methods[kLauncherMethod - 1]->setChecked(true);
  p->addWidget(label("S="), 0, 0);
  p->addWidget(Edit1, 0, 1);
  p->addWidget(label("R="), 0, 2);
  p->addWidget(Edit6, 0, 3);
  p->addWidget(label("DL="), 0, 4);
  p->addWidget(Edit9, 0, 5);
  p->addWidget(label("Nth="), 0, 6);
  p->addWidget(Edit3, 0, 7);
  p->addWidget(Panel3, 1, 0, 1, 4);
  p->addWidget(techniques, 1, 4, 1, 4);
  p->addWidget(label("Ep1="), 2, 0);
  p->addWidget(Edit17, 2, 1);
  p->addWidget(label("Ep2="), 2, 2);
  p->addWidget(Edit18, 2, 3);
  p->addWidget(label("MNIST_10"), 2, 4);
  p->addWidget(Edit19, 2, 5, 1, 3);
  p->addWidget(CheckBox7, 3, 0, 1, 4);
  p->addWidget(label("Mean value="), 3, 4, 1, 2);
  p->addWidget(Edit11, 3, 6, 1, 2);
  p->addWidget(CheckBox11, 4, 0, 1, 4);
  p->addWidget(Edit12, 4, 4, 1, 2);
  middle->addWidget(parameters);
  middle->addStretch(1);
  columns->addWidget(new TightColumn(middle, {picture_columns_[1]}));

  // The three small maps.
  auto* small = new QVBoxLayout;
  small->setSpacing(6);
  for (auto [title, smallest, largest, box] : {std::tuple{Label48, Label18, Label19, PaintBox3},
                                               std::tuple{Label44, Label20, Label21, PaintBox4},
                                               std::tuple{Label45, Label22, Label23, PaintBox5}}) {
    picture_columns_.push_back(
        picture_column(title, smallest, largest, box, TitlePlace::AboveLegend));
    small->addWidget(picture_columns_.back());
  }
  small->addStretch(1);
  columns->addWidget(
      new TightColumn(small, {picture_columns_[2], picture_columns_[3], picture_columns_[4]}));

  // Right: the run. It takes the width the pictures leave; its texts wrap within it and keep
  // the room given below whatever they say (the plan may add its reason for refusing).
  auto* run = new QVBoxLayout;
  CheckBox1 = new QCheckBox("ALL+1");
  CheckBox_resume = new QCheckBox("Resume the last run");
  CheckBox_resume->setToolTip(
      "Keep the results of the run that did not finish (the same matrix and settings) and "
      "compute only the positions without one");
  CheckBox_windowless = new QCheckBox("No calculator windows");
  CheckBox_windowless->setToolTip(
      "Start the calculators of a run without their windows: each computes its positions "
      "headless, several at once, with the same values");
  Button9 = new QPushButton("Calculate");
  Button9->setMinimumHeight(40);
  Button_stop = new QPushButton("Stop");
  Button_stop->setMinimumHeight(40);
  Button_stop->setEnabled(false);
  Button_stop->setToolTip(
      "End the run's calculators; what they computed is kept, and \"Resume the last run\" "
      "finishes it");
  Label1 = new SteadyLabel("N_Files=", 4);
  Label27 = new SteadyLabel("0", 1);
  Label29 = new SteadyLabel("0", 1);
  // What the two numbers of the plan are: how far the last column of positions ends from the
  // matrix's last column.
  Label27_caption = label("Columns - last position:");
  Label27_caption->setToolTip("Col_count minus the column of the last kernel position of a row");
  Label29_caption = label("+ 1:");
  Label28 = new SteadyLabel("Int_count=", 2);
  Label12 = new SteadyLabel("Time=", 2);
  // The rest of the column: however long its text (an error naming twenty positions and every
  // calculator), it scrolls within the room it has.
  Run_status = new QPlainTextEdit;
  Run_status->setReadOnly(true);
  Run_status->setFrameShape(QFrame::NoFrame);
  QPalette status_colours = Run_status->palette();
  status_colours.setColor(QPalette::Base, status_colours.color(QPalette::Window));
  Run_status->setPalette(status_colours);
  Run_status->setMinimumHeight(Run_status->fontMetrics().lineSpacing() * 4);
  Run_status->setMinimumWidth(120);
  Run_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button9, 2);
  buttons->addWidget(Button_stop, 1);
  run->addLayout(buttons);
  run->addWidget(CheckBox1);
  run->addWidget(CheckBox_resume);
  run->addWidget(CheckBox_windowless);
  run->addSpacing(12);
  run->addWidget(Label1);
  auto* plan_numbers = new QGridLayout;
  plan_numbers->setContentsMargins(0, 0, 0, 0);
  plan_numbers->addWidget(Label27_caption, 0, 0);
  plan_numbers->addWidget(Label27, 0, 1);
  plan_numbers->addWidget(Label29_caption, 1, 0);
  plan_numbers->addWidget(Label29, 1, 1);
  plan_numbers->setColumnStretch(1, 1);
  run->addLayout(plan_numbers);
  run->addWidget(Label28);
  run->addWidget(Label12);
  run->addWidget(Run_status, 1);
  columns->addLayout(run, 1);

  PageControl1->addTab(TabSheet1, "Calculation");

  // ---- The service page: never shown ---------------------------------------------------------
  TabSheet2 = new QWidget;
  auto* service = new QGridLayout(TabSheet2);
  Button2 = new QPushButton("Clone");
  Button1 = new QPushButton("Generating files");
  Button3 = new QPushButton("Run_ALL");
  Button8 = new QPushButton("Process");
  Button4 = new QPushButton("Read Result");
  Button10 = new QPushButton("Clear ALL_DATA folder");
  Estimating_values = new QPushButton("Estimating values");
  Label9 = label("-1");
  Memo5 = new QPlainTextEdit;
  Memo2 = new QPlainTextEdit;
  int row = 0;
  for (QWidget* w : std::initializer_list<QWidget*>{Estimating_values, Button2, Button1, Button3,
                                                    Button8, Button4, Button10, Label9}) {
    service->addWidget(w, row++, 0);
  }
  service->addWidget(Memo5, 0, 1, row, 1);
  service->addWidget(Memo2, 0, 2, row, 1);
  PageControl1->addTab(TabSheet2, "TabSheet2");
  TabSheet2->setEnabled(false);

  // ---- "About" -------------------------------------------------------------------------------
  TabSheet4 = new QWidget;
  auto* about = new QVBoxLayout(TabSheet4);
  Memo14 = new QPlainTextEdit;
  Memo14->setReadOnly(true);
  QStringList lines;
  for (const QString& line : about_lines()) lines << line;
  Memo14->setPlainText(lines.join('\n'));
  about->addWidget(Memo14);
  PageControl1->addTab(TabSheet4, "About");

  Timer1 = new QTimer(this);
  Timer1->setInterval(options_.pacing.count_interval_ms);
  Timer2 = new QTimer(this);
  Timer2->setInterval(options_.pacing.finish_interval_ms);
}

void TForm1::fit_pictures() {
  auto set_sides = [&](int side) {
    PaintBox1->set_side(side);
    PaintBox2->set_side(side);
    for (PaintBox* b : {PaintBox3, PaintBox4, PaintBox5}) b->set_side(small_side(side));
    for (QWidget* picture : picture_columns_) {
      picture->updateGeometry();
      picture->parentWidget()->updateGeometry();
    }
    // Asked at once below, before the posted layout requests run.
    for (QLayout* l : TabSheet1->findChildren<QLayout*>()) l->invalidate();
    TabSheet1->layout()->invalidate();
  };
  // What the page asks for with the maps at their smallest, and each column's share of it: a
  // map that grows widens its column once it is wider than the column's other contents, and
  // lengthens it by as much. Sizes asked for, not the least: a layout given less than it asks
  // shrinks its pictures first.
  set_sides(kMainSmallestSide);
  const QSize page_asks = TabSheet1->layout()->sizeHint();
  struct Column {
    QSize asks;
    int boxes;  // maps one above the other
    bool small;
  };
  std::vector<Column> columns;
  for (QWidget* picture : {picture_columns_[0], picture_columns_[1], picture_columns_[2]}) {
    const bool small = picture == picture_columns_[2];
    columns.push_back({picture->parentWidget()->sizeHint(), small ? 3 : 1, small});
  }
  int tallest_asks = 0;
  for (const Column& c : columns) tallest_asks = std::max(tallest_asks, c.asks.height());
  auto fits = [&](int side) {
    int width = page_asks.width();
    int tallest = tallest_asks;
    for (const Column& c : columns) {
      const int own = c.small ? small_side(side) : side;
      const int least_own = c.small ? small_side(kMainSmallestSide) : kMainSmallestSide;
      width += std::max(0, own - std::max(least_own, c.asks.width()));
      tallest = std::max(tallest, c.asks.height() + c.boxes * (own - least_own));
    }
    return width <= TabSheet1->width() &&
           page_asks.height() - tallest_asks + tallest <= TabSheet1->height();
  };
  const double grown = std::min(double(width()) / kOpeningWidth, double(height()) / kOpeningHeight);
  int side = std::max(kMainSmallestSide, int(kMainSide * std::max(1.0, grown)));
  while (side > kMainSmallestSide && !fits(side)) --side;
  set_sides(side);
}

void TForm1::connect_handlers() {
  on_click(Button6, &TForm1::Button6Click);
  on_click(Button11, &TForm1::Button11Click);
  on_click(Button7, &TForm1::Button7Click);
  on_click(Estimating_values, &TForm1::Estimating_valuesClick);
  on_click(Button1, &TForm1::Button1Click);
  on_click(Button2, &TForm1::Button2Click);
  on_click(Button3, &TForm1::Button3Click);
  on_click(Button8, &TForm1::Button8Click);
  on_click(Button4, &TForm1::Button4Click);
  on_click(Button10, &TForm1::Button10Click);
  on_click(Button9, &TForm1::Button9Click);
  on_click(Button_stop, &TForm1::StopClick);
  on_click(Button_saved_folder, &TForm1::SavedFolderClick);
  auto estimate = [this] { run_guarded([this] { Estimating_valuesClick(); }); };
  auto reopen = [this] { run_guarded([this] { Button7Click(); }); };
  for (QLineEdit* e : {Edit1, Edit6, Edit9, Edit3}) {
    QObject::connect(e, &QLineEdit::textChanged, this, estimate);
  }
  QObject::connect(CheckBox7, &QCheckBox::clicked, this, reopen);
  QObject::connect(CheckBox11, &QCheckBox::clicked, this, reopen);
  QObject::connect(Edit12, &QLineEdit::textChanged, this, reopen);
  QObject::connect(Edit19, &QLineEdit::textChanged, this, [this] { Edit19Change(); });
  QObject::connect(CheckBox_windowless, &QCheckBox::toggled, this, [this](bool windowless) {
    init_copy = with_calculator_windows(init_copy, !windowless);
    set_memo_lines(Memo5, init_copy);
  });
  QObject::connect(Timer1, &QTimer::timeout, this,
                   [this] { run_guarded([this] { Timer1Timer(); }); });
  QObject::connect(Timer2, &QTimer::timeout, this,
                   [this] { run_guarded([this] { Timer2Timer(); }); });
}

// ==== Start-up =================================================================================

void TForm1::FormCreate() {
  Exe_dir = options_.exe_dir.empty() ? executable_dir() : options_.exe_dir;
  // The plan shown before any run already keeps to the executor's worker limit.
  const auto executor = make_executor();
  max_workers_ = executor->max_workers();
  // Only calculators started on this machine could show windows.
  CheckBox_windowless->setEnabled(executor->name() == "local");
  Memo3->clear();
  Memo5->clear();
  init_copy.clear();
  try {
    init_copy = read_lines(template_folder() / "Init.txt");
    set_memo_lines(Memo5, init_copy);
    Edit19->setText(to_qt(init_copy_line(5)));
    Edit17->setText(to_qt(init_copy_line(0)));
    Edit18->setText(to_qt(init_copy_line(1)));
    QRadioButton* methods[] = {W1M_1, W1M_2, W1M_3, W1M_4, W1M_5, W1M_6};
    // Any other line 3 leaves the method the window opened with.
    if (const int m = method_from_line(init_copy_line(3)); m != 0) methods[m - 1]->setChecked(true);
    const QSignalBlocker as_read(CheckBox_windowless);  // the copy already says it
    CheckBox_windowless->setChecked(!calculator_windows(init_copy));
  } catch (const std::exception& error) {
    show_error(error.what());  // the window still opens, with its defaults
  }
  PageControl1->setTabVisible(1, false);
}

void TForm1::Edit19Change() {
  set_init_copy_line(5, from_qt(Edit19->text()));
}

}  // namespace varkon::launcher

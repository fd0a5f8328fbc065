/*
 * Composes the help and version texts from pieces, for the whole program or for one command. Fixed
 * prose stands in raw literals, while ranges, defaults and choices are put in from the option
 * tables and constants when a text is built. Each piece ends with its own newline, and the
 * composing functions rely on that: they add only the blank lines between pieces and the
 * indentation of the synopses. usage() joins everything, command_help picks the pieces of one
 * command, and usage_text keeps the joined text for later calls.
 */
#include "cli/usage.h"

#include <initializer_list>

#include "common/map_options.h"
#include "common/version.h"

namespace varkon::cli {

namespace {

// Where an option's explanation starts on a line of its own.
constexpr const char* kIndent = "                  ";

// The pieces of the help, each once: `varkon --help` gives them all, `varkon COMMAND --help`
// those of its command. A synopsis' continuation lines are indented for the "Usage: " before it.
// varkon entropy's synopsis.
constexpr const char* kEntropySynopsis =
    R"(varkon entropy FILE [--column C[,C...]|all] [--n N] [--method M]
                      [--epochs E[,E...]] [--remove-mean|--normalise] [--folder DIR]
                      [--threads T] [--delimiter auto|tab|comma|semicolon|space]
                      [--header auto|yes|no]
)";
// varkon kernel's.
std::string kernel_synopsis() {
  // The choices come from the same function as those of varkon map's --kernel, so both synopses
  // name the same kernels.
  return "varkon kernel --type " + kernel_choices() + " --R n\n";
}
// varkon map's.
std::string map_synopsis() {
  // The continuation lines are indented by 18 columns, the 7 of "Usage: " and the 11 of "varkon
  // map ", so that they begin under IMAGE. The line breaks are set by hand and do not follow the
  // length of the inserted choices.
  return "varkon map IMAGE... [-o PREFIX] [--kernel " + kernel_choices() +
         "] [--S n] [--R n]\n"
         "                  [--DL n] [--method " +
         choices_text(kMethodOption) +
         "] [--ep1 n] [--ep2 n] [--remove-mean]\n"
         "                  [--remove-constant C] [--threads T] [--checkpoint FILE] [--folder "
         "DIR]\n";
}
// What varkon entropy does, and its options.
constexpr const char* kEntropy =
    R"(varkon entropy prints the Varkon entropy of one column of the series file FILE, e.g. 0.5463 (a
decimal point whatever the locale). FILE is a text file of one value per line, in columns
separated by tabs, commas, semicolons or blanks, perhaps under a header line; or a NumPy .npy
file (known by its name or its first bytes) of one dimension, one column, or two, (n, k) being
k columns of n values: time runs down axis 0, as numpy and pandas hold a recording. For a list
of columns, or all, it prints one line per column, in the order asked: the column number, then
its values, separated by tabs. Row labels, a first column under an empty header corner (a
pandas index) or of dates or times, are left out of the columns, told: column 1 is the first
column of data. A cell in double quotes is read inside them, as CSV readers read it, told; a
UTF-8 byte-order mark is left out, told; UTF-16 text is refused, naming its encoding.

Options:
  --column C      column of FILE to read, from 1 to its number of columns (default 1); a list
                  such as 2,5,1 names several, each once, and all names every column of FILE
  --n N           series length, from 5 to 19625 and at most the number of lines (rows) of
                  values of FILE (default: every one, at most 19625)
  --method M      reservoir filling method 1..6 (default 5)
  --epochs E      training epochs (default 100); a list such as 4,1 prints one value per count,
                  in the order given, all from one training run
  --remove-mean   subtract each column's mean (over the N values used) before computing
  --normalise     subtract the mean and divide by the standard deviation (the z-score: mean 0,
                  standard deviation 1); a constant column cannot be normalised and fails
  --folder DIR    calculator folder holding Init.txt, MNIST_10/ and T_pattern/ (default: the
                  Varkon folder beside this program)
  --threads T     threads, 1..10 (default: the number of processors, at most 10): for one
                  column, those its training spreads over; for several, how many columns (or
                  batches of columns in the vector lanes) are computed at once. The values do
                  not depend on it
  --delimiter D   what separates the columns of a text FILE: tab, comma, semicolon or space
                  (any run of blanks and tabs). auto (default) finds it in the lines after
                  line 1: a tab gives tab, read as always; else a semicolon gives semicolon
                  (cells may hold decimal commas); else commas and blanks between numbers
                  give the cutting that leaves fewer cells without a number, space on a tie
                  ("0,5 0,7" is two numbers); else a line of two commas gives comma; else at
                  most one comma a line is comma for a name ending in .csv and otherwise a
                  decimal comma (one column), told either way with the other reading; else
                  blanks between numbers give space. What it found is told in one line on
                  standard error, unless tabs or one column of numbers
  --header H      whether line 1 of a text FILE is a header, skipped and told: auto (default)
                  when it holds text that is no number, or an empty first cell before others,
                  and line 2 only numbers; yes; or no, reading it as values
)";
// What varkon kernel does, and its options.
constexpr const char* kKernel =
    R"(varkon kernel prints the kernel the Launcher cuts series with: "Int_count=" and the number of
cells, then one line per cell in series order, its column offset and row offset.
  --type T        CIR_R (circle), SQCi_R (square, circular order), SQRo_R (square, row order)
                  or SQCo_R (square, column order)
)";
// Its radius, from the table, and where it is kept.
std::string kernel_help() {
  // The two limits are the only parts not known as plain text, which is why this is a function
  // while most of the other pieces are constants. The text goes on from kKernel's last option, so
  // kKernel has to end inside its option list.
  return kKernel + std::string("  --R n           the radius, from 1 (at most ") +
         std::to_string(kMaxCircleRadius) + " for CIR_R, " + std::to_string(kMaxSquareRadius) +
         " for the squares)\nA kernel once built is kept in the Kernels folder beside this "
         "program.\n";
}
// How the cells of a series file are read, and what is told.
constexpr const char* kCells =
    R"(Cells read as other than they say are told in one warning for the file, with their count
and first place (line and column, counted in the file's own lines, a header being line 1):
no number, a mark without digits or digits parted by blanks read as 0; a subnormal number
kept with fewer digits; lines of fewer or more columns; empty lines, read as 0. Empty lines
closing a file not separated by tabs are left out, told. In a NumPy file, a value that is
not finite is refused with its row and column; an integer beyond 2^53 is kept as the nearest
double, told.
)";
// What varkon map does, and its options.
constexpr const char* kMap =
    R"(varkon map computes the Varkon2D maps of each IMAGE, of any size, as the Launcher computes them
from a matrix file, on threads of this program: the maps varkon.map2d gives for the same values.
IMAGE is a PNG, TIFF, JPEG or BMP picture (greyscale of 8 or 16 bits, taken as stored; a colour
picture is converted to its luminance, Y = 0.299 R + 0.587 G + 0.114 B of its channels, and
told so; upright as its orientation tag turns it, told; a damaged JPEG, floating-point TIFF
samples and a header promising more pixels than the memory holds refused), a NumPy .npy file
(a 2-D array of floats, integers or booleans, as varkon entropy reads them) or one of the
Launcher's text matrices, read as the Launcher reads them but of any size. Beside IMAGE (photo.png
gives photo_png_...), or as -o's PREFIX_..., it saves the maps at Ep1 and Ep2
epochs and the learning inertia as float64 .npy files (_ep1.npy, _ep2.npy,
_li.npy, the exact values), each position's values as a table (_values.txt, for numpy.loadtxt)
and each map as a picture with its colour scale and the scale's smallest and largest value
(_ep1.png, _ep2.png, _li.png). The files appear under their names only whole, and all
together: a save that fails (a full disk, a file beyond the size limit) leaves the files of
before as they were. While a map is computed and saved its outputs' names are its own: another
varkon map on them is refused, naming this one. It prints the paths of the files saved; its
progress goes to standard error, on a terminal as a bar with the time left. Ctrl-C (SIGINT or
SIGTERM) stops it between batches of positions, saying what was lost or kept.
  -o PREFIX       the outputs' names begin with PREFIX; a folder: they go there, named as
                  beside IMAGE (with several IMAGEs, -o must be a folder; IMAGEs whose
                  outputs would have the same names are refused)
)";
// Its options after -o: the map's settings, from their table.
std::string map_settings_help() {
  // An option's line: its name in the first 16 columns, a longer one on a line of its own.
  auto line = [](std::string left, const std::string& text) {
    // The two blanks count towards the 18 columns tested next, so a name has 15 characters at most
    // if its text is to follow on the same line.
    left = "  " + left;
    // "--S n" becomes 7 characters with its indent and gets 11 blanks, reaching column 18.
    // "--remove-constant C" becomes 21 and is followed by a newline and kIndent, so its text
    // starts in the same column one line lower. The limit is 18 because kIndent is that long:
    // change both together.
    left = left.size() < 18 ? left + std::string(18 - left.size(), ' ') : left + "\n" + kIndent;
    // Nothing is wrapped here: a text too long for one line has to bring its own newline and
    // kIndent, as those of --remove-constant and --threads do.
    return left + text + "\n";
  };
  // The range is passed in instead of being taken from `o`, because --R has to add the separate
  // limit of the square kernels to it. Help and default still come from the table entry.
  auto setting = [&](const char* left, const MapIntOption& o, const std::string& range) {
    return line(
        left, std::string(o.help) + ", " + range + " (default " + std::to_string(o.fallback) + ")");
  };
  // The order is that of the synopsis, whose last two options, --checkpoint and --folder, follow
  // in kMapAfter. --threads goes through line() and not setting(), since its default is told in
  // words, one per processor, and not as the table's number.
  return line("--kernel T",
              std::string("the kernel, as for varkon kernel (default ") + kDefaultKernel + ")") +
         setting("--S n", kStepOption, range_text(kStepOption)) +
         setting("--R n", kRadiusOption,
                 range_text(kRadiusOption) + ", " + std::to_string(kMaxSquareRadius) +
                     " for the squares") +
         setting("--DL n", kOffsetOption, range_text(kOffsetOption)) +
         setting("--method M", kMethodOption, range_text(kMethodOption)) +
         setting("--ep1 n", kEp1Option, range_text(kEp1Option)) +
         setting("--ep2 n", kEp2Option, range_text(kEp2Option)) +
         line("--remove-mean", "subtract the matrix mean first") +
         line("--remove-constant C",
              "subtract the number C first, written with a decimal point (12.5; 1,5 is\n" +
                  std::string(kIndent) + "refused)") +
         line("--threads T", std::string(kThreadsOption.help) + ", " + range_text(kThreadsOption) +
                                 " (default: one per processor), each computing\n" + kIndent +
                                 "8 positions at once in its vector lanes (4 without AVX-512)");
}
// Its options after these.
constexpr const char* kMapAfter =
    R"(  --checkpoint FILE
                  keep every finished position in FILE as it finishes; run again with the same
                  FILE and settings, it computes only the positions FILE lacks (one IMAGE)
  --folder DIR    as for varkon entropy
)";
// Every command's option values.
constexpr const char* kRange =
    R"(A value out of its range is refused, never changed.
)";
// The values of varkon entropy and their offset.
constexpr const char* kOffset =
    R"(The value depends on the series' offset: a mean further from 0 than one standard deviation
makes the network's units all see nearly the same input, and the value drifts towards that of
a constant series (noise plus 100 gives it). Such a column is told on standard error with the
range of its values; --normalise (or --remove-mean) reads the shape of the series instead.
Without these options the values are used exactly as given.
A length that methods 1 and 4 lay out so that the reservoir repeats itself (N = 1570 with
method 1: two units of weights alternate; N = 2000 with method 4) is warned of, naming the
nearest shorter length that repeats nothing; varkon map warns of a kernel of such a length.

)";
// The exit statuses of every command.
constexpr const char* kExit =
    R"(Exit status: 0 on success; 1 when the values of a column are too large for the network or
cannot be scaled (its error names the column; the other columns are printed), or when a map
cannot be computed or saved (its error names the IMAGE; the other IMAGEs are mapped); 2 for a
bad option, file or dataset, with a one-line error, and without a command; 128 + the signal
when SIGINT or SIGTERM stopped varkon map (what it lost is told).
)";

// Kept out of the commands' own pieces, because the full help shows it once, after the options of
// varkon entropy, whereas command_help adds it for each command.
constexpr const char* kHelpOption = "  --help          this text\n";

// kMap ends with the entry of -o and kMapAfter begins with that of --checkpoint, so the three
// parts are joined without a blank line and read as one option list.
std::string map_help() {
  return kMap + map_settings_help() + kMapAfter;
}

// The full help: the synopses first, then each command's text, then what holds for several
// commands, with the exit statuses last. --version is listed here only, as it belongs to no
// command.
std::string usage() {
  // The first literal is made a std::string because two plain literals or pointers cannot be
  // added. The seven blanks before the later synopses are as wide as "Usage: ", so every "varkon"
  // starts in the same column, and the indentation inside the synopses counts on that width.
  return std::string("Usage: ") + kEntropySynopsis + "       " + kernel_synopsis() + "       " +
         map_synopsis() + "       varkon --help\n       varkon --version\n\n" + kEntropy +
         kHelpOption + "  --version       the version of varkon\n\n" + kernel_help() + "\n" +
         kCells + "\n" + map_help() + "\n" + kRange + "\n" + kOffset + "\n" + kExit;
}

}  // namespace

// Hands out a reference to one string that lives until the program ends, so a caller may keep it
// without copying.
const std::string& usage_text() {
  // Built on the first call only; the language makes this initialisation run once even when
  // several threads call at the same time.
  static const std::string text = usage();
  return text;
}

// The name is compared exactly, without dashes: "map" finds its help, "--map" or "Map" gets the
// whole text. Returns a new string each time, unlike usage_text.
std::string command_help(const std::string& command) {
  // The command's synopsis, its text with --help after its options, the rest, the statuses.
  auto help = [](const std::string& synopsis, const std::string& own,
                 std::initializer_list<const char*> rest) {
    std::string text = std::string("Usage: ") + synopsis + "\n" + own + kHelpOption;
    // The newline before each part gives a blank line, since the text so far already ends its last
    // line.
    for (const char* part : rest) text += std::string("\n") + part;
    // Added here for every command and therefore not listed in `rest`; naming kExit there as well
    // would print it twice.
    return text + "\n" + kExit;
  };
  // Only varkon entropy gets kCells and kOffset, which speak of series files and of a series'
  // mean; kRange, on refused values, goes to all three commands.
  if (command == "entropy") return help(kEntropySynopsis, kEntropy, {kCells, kRange, kOffset});
  if (command == "kernel") return help(kernel_synopsis(), kernel_help(), {kRange});
  if (command == "map") return help(map_synopsis(), map_help(), {kRange});
  // usage_text already holds the exit statuses, so it is returned as it is and not passed through
  // help().
  return usage_text();
}

// Ends with a newline, so it can be written out as it stands.
std::string version_text() {
  return std::string("varkon ") + kVersion + "\n";
}

}  // namespace varkon::cli

#pragma once
// What a reader made of input that is not plainly what it says (an empty cell read as 0, a row
// filled with zeros, a number too large for a double): each kind counted, with the place of the
// first one, so that one message per file can say what was read and where to look.

#include <string>
#include <string_view>
#include <vector>

namespace varkon {

struct ReadingNote {
  int kind = 0;      // the reader's own numbering
  long count = 0;    // how many were met
  long line = 0;     // where the first one is, from 1
  long column = 0;   // from 1; 0 when the kind is about whole lines
  std::string text;  // the first one's text, shortened for a message; may be empty
};

class ReadingNotes {
 public:
  // `times` more of `kind`; the place and text of the first are kept.
  void add(int kind, long line, long column, std::string_view text = {}, long times = 1);
  // 0 when none was met.
  long count(int kind) const;
  // nullptr when none was met.
  const ReadingNote* find(int kind) const;
  bool empty() const { return notes_.empty(); }
  // In the order their kinds were first met.
  const std::vector<ReadingNote>& all() const { return notes_; }

 private:
  std::vector<ReadingNote> notes_;
};

// A text as a message quotes it: in double quotes, cut after `most` characters with "..." so
// that a line of millions of digits stays one readable line, its control bytes written \xNN (a
// garbage file's bytes never reach the terminal). A text whole in quotes of its own (a line of
// quoted cells, "a","b") is shown in those, not quoted twice.
std::string quoted_excerpt(std::string_view text, std::size_t most = 40);

// "line 3, column 2", or "line 3" for a note about whole lines; then ": " and the quoted text
// when `with_text` is true (an empty text shows as "").
std::string first_place(const ReadingNote& note, bool with_text = true);

}  // namespace varkon

/*
 * Keeps one tally per kind of note and words it for messages. A repeat only raises the count of
 * the entry that find reaches by a linear scan, so the place and text stay those of the first.
 */
#include "common/reading_notes.h"

namespace varkon {

void ReadingNotes::add(int kind, long line, long column, std::string_view text, long times) {
  for (ReadingNote& note : notes_) {
    if (note.kind == kind) {
      note.count += times;
      return;
    }
  }
  // Only the first one's text is kept, and only what a message shows of it.
  notes_.push_back({kind, times, line, column, std::string(text.substr(0, 41))});
}

long ReadingNotes::count(int kind) const {
  const ReadingNote* note = find(kind);
  return note == nullptr ? 0 : note->count;
}

const ReadingNote* ReadingNotes::find(int kind) const {
  for (const ReadingNote& note : notes_) {
    if (note.kind == kind) return &note;
  }
  return nullptr;
}

std::string quoted_excerpt(std::string_view text) {
  // add keeps 41 characters, one more than this, so a longer text still exceeds the limit here and
  // gets its dots. The two numbers must change together.
  constexpr std::size_t kShown = 40;
  if (text.size() <= kShown) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kShown)) + "...\"";
}

std::string first_place(const ReadingNote& note, bool with_text) {
  std::string place = "line " + std::to_string(note.line);
  if (note.column > 0) place += ", column " + std::to_string(note.column);
  if (with_text) place += ": " + quoted_excerpt(note.text);
  return place;
}

}  // namespace varkon

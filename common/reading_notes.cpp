/*
 * Merges notes by kind in a short list searched from the front, and turns a note into the place
 * and quoted text of a message.
 */
#include "common/reading_notes.h"

#include <cstdio>

namespace varkon {

void ReadingNotes::add(int kind, long line, long column, std::string_view text, long times) {
  for (ReadingNote& note : notes_) {
    if (note.kind == kind) {
      note.count += times;
      // A later note of a known kind only raises the count, so line, column and text stay those of
      // the first.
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

std::string quoted_excerpt(std::string_view text, std::size_t most) {
  const bool whole = text.size() <= most;
  const bool own_quotes = whole && text.size() >= 2 && text.front() == '"' && text.back() == '"';
  std::string shown = own_quotes ? "" : "\"";
  for (const char c : text.substr(0, most)) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass for a control
    // byte without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  if (!whole) shown += "...";
  return own_quotes ? shown : shown + "\"";
}

std::string first_place(const ReadingNote& note, bool with_text) {
  std::string place = "line " + std::to_string(note.line);
  if (note.column > 0) place += ", column " + std::to_string(note.column);
  if (with_text) place += ": " + quoted_excerpt(note.text);
  return place;
}

}  // namespace varkon

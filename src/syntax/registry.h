#pragma once
// The registry of languages the editor can colour, the detection of a
// file's language, and the one entry point that colours a whole text.
//
// The registry is filled by explicit calls at start-up (RegisterBuiltins,
// then the flavour's own Register) before any task starts, and only read
// afterwards, so it needs no lock.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

// What a language registers.
struct Definition {
  syntax::Language Language;
  std::vector<std::string> Extensions;  // with the leading dot, lower case
  std::vector<std::string> Filenames;   // whole file names
  std::vector<std::string> Shebangs;    // interpreter names on a "#!" line
  // Colours a whole text, one span list per line; may be absent.
  std::function<std::vector<SpanList>(std::string_view src)> Highlight;
  // The same scanner one line at a time, which is what lets a Cache rescan
  // only what an edit touched; may be absent (a Cache then colours the whole
  // text through Highlight on every change).
  LineStep ScanLine;
};

// Stores d under its language, replacing any entry of that name entirely.
void Register(Definition d);
// The built-in languages other than the flavour's own.
void RegisterBuiltins();
// The registered names in ascending byte order.
std::vector<Language> Registered();
// The definition of a language, or null when it is not registered. The
// pointer stays valid for the program's life (entries are replaced in place).
const Definition* Lookup(const Language& language);

// The language of a file from its path and its first line: by extension,
// then by file name, then by the interpreter of a "#!" line; plain text
// when none matches.
Language LanguageOf(std::string_view path, std::string_view firstLine);

// Colours a whole text; an unregistered language, or one without a scanner,
// gives one empty list per line.
std::vector<SpanList> Highlight(const Language& language, std::string_view src);

// Line starts and lengths of a text.
struct LineIndex {
  std::string_view src;             // the text indexed (not owned)
  std::vector<std::size_t> starts;  // byte offset of each line's first byte
  std::vector<int> runeLens;        // characters per line, without LF or the CR before it

  int Count() const { return static_cast<int>(starts.size()); }
};

LineIndex NewLineIndex(std::string_view src);

}  // namespace syntax

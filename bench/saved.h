#pragma once
// What the benchmarks that save share: a save that is timed must have saved
// its text. Each save's file is read back and compared with the text it
// must hold, made apart from the editor's code; a save that differs ends
// the benchmark with a failure, so that no figure is reported for it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// The bytes of the file at path ("" when it cannot be read).
inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// text with `insert` put at the start of every lineStep-th line that ends
// with a line feed, from the first: the text an editor saves after those
// edits.
inline std::string withLineStarts(std::string_view text, std::string_view insert, std::size_t lineStep) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t at = 0;
  for (std::size_t line = 0; at < text.size(); ++line) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    if (line % lineStep == 0) out.append(insert);
    out.append(text.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  return out;
}

// Ends the program with a failure unless the file at path holds want.
inline void expectSaved(const std::string& path, std::string_view want, const char* what) {
  const std::string got = readBytes(path);
  if (got == want) return;
  std::size_t differ = 0;
  while (differ < got.size() && differ < want.size() && got[differ] == want[differ]) ++differ;
  std::fprintf(stderr, "FAIL: %s: %s holds %zu bytes, the text saved %zu; they part at byte %zu\n", what, path.c_str(),
               got.size(), want.size(), differ);
  std::exit(1);
}

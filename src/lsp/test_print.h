#pragma once
// How positions, ranges and places read in a failing test of this folder.

#include <ostream>

#include "lsp/link.h"
#include "lsp/protocol.h"

namespace lsp {

inline void PrintTo(const Position& p, std::ostream* os) { *os << p.Line << ":" << p.Character; }
inline void PrintTo(const Range& r, std::ostream* os) {
  PrintTo(r.Start, os);
  *os << "-";
  PrintTo(r.End, os);
}
inline void PrintTo(const Place& p, std::ostream* os) { *os << p.Path << " " << p.Line << ":" << p.utf16Col; }

}  // namespace lsp

#pragma once
// For tests only: frames made by the encoder, as bytes.

#include <string>

#include "tty/frame.h"
#include "tty/screen.h"

namespace tty::testing {

// Encodes a frame and returns the bytes.
inline std::string Encode(FrameEncoder& enc, const CellGrid& g, const CursorState& cur = {}) {
  std::string out;
  enc.Encode(g, cur, out);
  return out;
}

inline CellGrid Blank(int w, int h) {
  CellGrid g;
  g.Resize(w, h);
  return g;
}

}  // namespace tty::testing

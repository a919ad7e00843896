#pragma once
// Character attributes: the select-graphic-rendition control sequence
// (CSI ... m) changes the style that every character and blank made
// afterwards takes. Colours are the screen library's own, so what the child
// chooses reaches the user's terminal unchanged.

#include "terminal/params.h"
#include "tty/style.h"

namespace terminal {

// The style after applying the parameters of one SGR sequence, left to
// right, to style. No parameters at all give the default style.
tty::Style RunSGR(const tty::Style& style, const Params& params);

}  // namespace terminal

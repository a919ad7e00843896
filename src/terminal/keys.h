#pragma once
// Terminal key encoding: the bytes an xterm-compatible terminal sends for a
// key, so that the program in a terminal window reads what a terminal of
// type xterm-256color would give it. Modifiers change the result only for
// characters and Ctrl keys (Alt puts ESC first); cursor, editing and
// function keys send the same bytes with or without them.

#include <string>
#include <string_view>

#include "tty/event.h"

namespace terminal {

// The bytes for key; empty when the key has none. applicationCursor is the
// screen's mode of that name (cursor keys send ESC O rather than ESC [).
std::string Encode(const tty::KeyEvent& key, bool applicationCursor);

// Pasted text as the program gets it: between ESC [ 200 ~ and ESC [ 201 ~
// when it asked for bracketed pastes. The end marker never passes inside
// the text, so a paste cannot end its own bracket early and run as typed.
std::string EncodePaste(std::string_view text, bool bracketed);

}  // namespace terminal

#pragma once
// The paste guard tells pasted text from typed keys. The terminal hands a
// bracketed paste on whole, as one event; a paste that went quiet before
// its end (a slow link) arrives in parts, and until its end every part, and
// every character, tab or line-break key in between, is pasted text: it
// goes where pastes go, with no auto-indent and no commands. Any other key
// (Alt-X, a function key, a Ctrl combination) ends that state, so the
// editor never stays deaf.

#include <functional>
#include <string>

#include "tty/event.h"

namespace app {

class PasteGuard {
 public:
  // deliver gets the text of each part, in order.
  explicit PasteGuard(std::function<void(const std::string&)> deliver) : deliver_(std::move(deliver)) {}

  // A paste event: its text is delivered.
  void Paste(const tty::PasteEvent& ev);
  // A key event: true when it was pasted text of a paste still open (and
  // has been delivered); false otherwise, and then any open paste is over
  // and the key is the caller's.
  bool Key(const tty::KeyEvent& ev);
  // A paste that went quiet is open until its end or another key.
  bool Open() const { return open_; }

 private:
  std::function<void(const std::string&)> deliver_;
  bool open_ = false;
};

}  // namespace app

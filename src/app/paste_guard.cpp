/*
 * Passes pasted text on as it comes, with open_ deciding whether a plain key between two parts
 * joins the paste or goes back to the caller.
 */
#include "app/paste_guard.h"

#include "base/utf8.h"

namespace app {

void PasteGuard::Paste(const tty::PasteEvent& ev) {
  open_ = !ev.Ended;
  deliver_(ev.Text);
}

bool PasteGuard::Key(const tty::KeyEvent& ev) {
  if (!open_) return false;
  std::string text;
  if (ev.Code == tty::Key::Rune && ev.Mods == tty::ModNone) {
    base::AppendUTF8(text, ev.Ch);
  } else if (ev.Code == tty::Key::Enter && ev.Mods == tty::ModNone) {
    text = "\n";
  } else if (ev.Code == tty::Key::Tab && ev.Mods == tty::ModNone) {
    text = "\t";
  } else {
    // Later plain characters count as typed until another unfinished part arrives.
    open_ = false;
    return false;
  }
  deliver_(text);
  return true;
}

}  // namespace app

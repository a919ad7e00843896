// Key, mouse and paste dispatch, and the global shortcuts.
//
// A key passes a fixed chain of layers, the first that takes it winning:
// the completion pop-up, the top dialog (which takes every key), an open
// menu (only the keys it uses), a terminal window on top (all but the keys
// the editor keeps), the closed menu bar (F10 and Alt with a title's hot
// key), the global shortcuts; then the active window's content.

#include <algorithm>

#include "agentview/keys.h"
#include "app/app.h"
#include "app/shortcuts.h"
#include "base/utf8.h"

namespace app {
namespace {

// A character that may go into a one-line field: no line break, tab or
// other control character.
bool isFieldChar(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

}  // namespace

// --- keys ---

void App::handleKey(const tty::KeyEvent& ev) {
  // A tools file changed since the last pass: the key meets the new bar,
  // not a rebuild right after it.
  refreshToolMenus();
  if (pasteGuard_.Key(ev)) return;  // the rest of a paste that went quiet
  typeKey(ev);
}

void App::typeKey(const tty::KeyEvent& ev) {
  status_->SetMessage("");  // a message lasts until the next key
  if (ev.Code == tty::Key::Escape) code_.DropCompletionAsk();
  using Layer = bool (App::*)(const tty::KeyEvent&);
  static constexpr Layer keyLayers[] = {
      &App::completionKey,     &App::handleModalKey, &App::handleOpenMenuKey,
      &App::handleTerminalKey, &App::menuBarKey,     &App::handleShortcut,
  };
  for (Layer layer : keyLayers) {
    if ((this->*layer)(ev)) return;
  }
  if (contentKey(ev)) code_.RefreshCompletionPrefix();
}

bool App::handleModalKey(const tty::KeyEvent& ev) {
  if (modals_.empty()) return false;
  if (const shortcut* s = questionShortcut(ev); s != nullptr && agents_.QuestionOnTop()) {
    if (s->question == overQuestion::closesAsker) {
      agents_.CloseAsker();
    } else {
      (this->*(s->run))();
    }
    return true;
  }
  modals_.back().dialog->HandleKey(ev);
  return true;  // an open dialog takes every key, whatever it did with it
}

bool App::handleOpenMenuKey(const tty::KeyEvent& ev) { return menu_->Open() && menu_->HandleKey(ev); }

bool App::handleTerminalKey(const tty::KeyEvent& ev) { return terminalTakesKey(ev) && desktop_->HandleKey(ev); }

bool App::menuBarKey(const tty::KeyEvent& ev) { return menu_->HandleKey(ev); }

bool App::terminalTakesKey(const tty::KeyEvent& ev) const {
  return activeTerminal() != nullptr && !editorOwnedKey(ev);
}

bool App::handleShortcut(const tty::KeyEvent& ev) {
  const shortcut* s = globalShortcut(ev);
  if (s == nullptr) return false;
  if (s->owner == keyOwner::number) return handleWindowNumber(ev);
  (this->*(s->run))();
  return true;
}

bool App::handleWindowNumber(const tty::KeyEvent& ev) {
  const int n = static_cast<int>(ev.Ch - U'0');
  if (static_cast<int>(desktop_->Windows().size()) < n) return false;
  return desktop_->FocusNumber(n);
}

bool App::contentKey(const tty::KeyEvent& ev) {
  // The agent window's Esc may cancel its turn, and with it the agent's
  // questions go.
  if (agents_.Active() != nullptr) {
    const auto* row = ui::FindKey(agentview::WindowKeys(), ev);
    if (row != nullptr && row->Run == agentview::Command::ClearOrCancel) return agents_.Escape(ev);
  }
  return desktop_->HandleKey(ev);
}

// --- mouse ---

void App::handleMouse(const tty::MouseEvent& ev) {
  // The completion pop-up sees the mouse first (a click outside it closes
  // it and goes on).
  if (code_.PopupMouse(ev)) return;
  if (!modals_.empty()) {
    modals_.back().dialog->HandleMouse(ev);
    return;
  }
  if (menu_->HandleMouse(ev)) return;
  if (status_->HandleMouse(ev)) return;
  desktop_->HandleMouse(ev);
}

// --- bracketed paste ---

void App::handlePaste(const tty::PasteEvent& ev) { pasteGuard_.Paste(ev); }

void App::deliverPaste(const std::string& text) {
  if (modals_.empty() && agents_.Paste(text)) return;
  if (modals_.empty() && terminals_.Paste(text)) return;
  if (pasteIntoDialog(text)) return;
  if (pasteIntoEditor(text)) return;
  // Anything else (a window without text) gets the text as typed keys.
  for (char32_t c : base::DecodeUTF8(text)) {
    if (c == U'\n') {
      typeKey(tty::KeyEvent{tty::Key::Enter, 0, tty::ModNone});
    } else if (c == U'\t') {
      typeKey(tty::KeyEvent{tty::Key::Tab, 0, tty::ModNone});
    } else {
      typeKey(tty::KeyEvent{tty::Key::Rune, c, tty::ModNone});
    }
  }
}

bool App::pasteIntoDialog(const std::string& text) {
  if (modals_.empty()) return false;
  // The text goes into the focused input line; it never presses a button,
  // so a pasted line break cannot confirm the dialog.
  auto* field = dynamic_cast<ui::InputLine*>(modals_.back().dialog->Focused());
  if (field == nullptr) return true;
  for (char32_t c : base::DecodeUTF8(text)) {
    if (isFieldChar(c)) field->HandleKey(tty::KeyEvent{tty::Key::Rune, c, tty::ModNone});
  }
  return true;
}

}  // namespace app

/*
 * Replays lists of paste events and keys through a fresh guard and compares the text it delivers
 * and the keys it hands back, then follows the open state on its own.
 */
#include "app/paste_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace app {
namespace {

using tty::Key;
using tty::KeyEvent;
using tty::PasteEvent;

// Each row: the events in order, what was delivered as pasted text, and
// the keys left to the caller.
TEST(PasteGuard, WhatIsPastedAndWhatIsTyped) {
  struct Case {
    const char* name;
    // One list holds both kinds of event, because the same key is pasted or typed depending on
    // what came before it.
    std::vector<std::variant<PasteEvent, KeyEvent>> events;
    std::vector<std::string> pasted;
    std::vector<KeyEvent> typed;
  };
  const KeyEvent a{Key::Rune, U'a', tty::ModNone};
  const KeyEvent enter{Key::Enter, 0, tty::ModNone};
  const KeyEvent tab{Key::Tab, 0, tty::ModNone};
  const KeyEvent altX{Key::Rune, U'x', tty::ModAlt};
  const KeyEvent f2{Key::F2, 0, tty::ModNone};
  const KeyEvent ctrlW{Key::CtrlW, 0, tty::ModCtrl};
  // In the second row, "x" without an end opens the guard, so a, enter and tab are delivered as
  // text; "z" with the end closes it, and the last a is typed.
  const Case cases[] = {
      {"a whole paste", {PasteEvent{"x\ny", true}, a, enter}, {"x\ny"}, {a, enter}},
      {"a paste that went quiet goes on", {PasteEvent{"x", false}, a, enter, tab, PasteEvent{"z", true}, a},
       {"x", "a", "\n", "\t", "z"}, {a}},
      {"Alt-X ends it", {PasteEvent{"x", false}, a, altX, a}, {"x", "a"}, {altX, a}},
      {"a function key ends it", {PasteEvent{"x", false}, f2, enter}, {"x"}, {f2, enter}},
      {"a Ctrl key ends it", {PasteEvent{"x", false}, ctrlW, a}, {"x"}, {ctrlW, a}},
      {"parts of one paste", {PasteEvent{"x", false}, PasteEvent{"y", false}, a, PasteEvent{"", true}, a},
       {"x", "y", "a", ""}, {a}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pasted;
    std::vector<KeyEvent> typed;
    PasteGuard g([&](const std::string& text) { pasted.push_back(text); });
    for (const auto& e : c.events) {
      if (const auto* p = std::get_if<PasteEvent>(&e)) {
        g.Paste(*p);
      } else if (const auto& k = std::get<KeyEvent>(e); !g.Key(k)) {
        typed.push_back(k);
      }
    }
    EXPECT_EQ(pasted, c.pasted);
    EXPECT_EQ(typed, c.typed);
    // Holds because each row finishes its paste or breaks it off with another key; a new row must
    // do so too.
    EXPECT_FALSE(g.Open());
  }
}

TEST(PasteGuard, OpenWhileAQuietPasteWaitsForItsEnd) {
  PasteGuard g([](const std::string&) {});
  EXPECT_FALSE(g.Open());
  g.Paste(PasteEvent{"x", false});
  EXPECT_TRUE(g.Open());
  // An end may carry no text: it still closes the paste.
  g.Paste(PasteEvent{"", true});
  EXPECT_FALSE(g.Open());
}

}  // namespace
}  // namespace app

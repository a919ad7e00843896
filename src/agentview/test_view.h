#pragma once
// What the agent view's tests share: a session over a socket whose far end
// is a scripted agent, a view on it drawn onto a simulated screen, and the
// frame's rows read back.

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "acp/test_agent.h"
#include "agentview/view.h"
#include "base/utf8.h"
#include "base/width.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "theme/theme.h"
#include "tty/sim_screen.h"
#include "ui/painter.h"

namespace agentview::testing {

inline void registerLanguages() {
  static const bool done = [] {
    syntax::RegisterBuiltins();
    pythonlang::Register();
    return true;
  }();
  (void)done;
}

inline const theme::Theme& Classic() {
  static const theme::ThemePtr t = *theme::Load("zavro-classic", "");
  return *t;
}
inline tty::Style St(std::string_view key) { return Classic().Style(key); }

inline tty::KeyEvent K(tty::Key k, std::uint8_t mods = tty::ModNone) {
  if (tty::IsCtrlKey(k)) mods |= tty::ModCtrl;
  return {k, 0, mods};
}
inline tty::KeyEvent R(char32_t c) { return {tty::Key::Rune, c, tty::ModNone}; }
inline tty::MouseEvent Press(int x, int y) { return {x, y, tty::ButtonPrimary, tty::ModNone, false}; }
inline tty::MouseEvent Drag(int x, int y) { return {x, y, tty::ButtonPrimary, tty::ModNone, true}; }
inline tty::MouseEvent Release(int x, int y) { return {x, y, tty::ButtonNone, tty::ModNone, false}; }
inline tty::MouseEvent Wheel(int x, int y, bool up) {
  return {x, y, static_cast<std::uint8_t>(up ? tty::WheelUp : tty::WheelDown), tty::ModNone, false};
}

class ViewTest : public ::testing::Test {
 protected:
  // A session to a scripted agent named Bot and a view at r on a screen of
  // w x h cells; the view has the focus and a clock the test moves.
  void open(ui::Rect r = {0, 0, 40, 12}, int w = 100, int h = 30) {
    registerLanguages();
    screen = std::make_unique<tty::SimScreen>(w, h);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    auto stream = jsonrpc::FdStream::New(sv[0], sv[0]);
    ASSERT_TRUE(stream);
    agent = std::make_unique<acp::testing::fakeAgent>(sv[1]);
    acp::Options o;
    o.OnUpdate = w_.Hook();
    o.Client = {"zavro-python", "Zavro Python", ""};
    session = acp::NewSession(*stream, acp::Agent{"Bot", "bot", {}, {}, ""}, ".", std::move(o));
    view = NewView(*session);
    view->SetBounds(r);
    view->SetFocused(true);
    view->Now = [this] { return now; };
  }
  // Opens and answers the handshake.
  void ready(ui::Rect r = {0, 0, 40, 12}) {
    open(r);
    agent->Handshake();
    ASSERT_TRUE(w_.Until([&] { return session->Ready(); }));
  }
  // Sends one update and waits until the session shows it: until done()
  // holds, or by default until the transcript has changed.
  void update(const acp::JSON& u, std::function<bool()> done = nullptr) {
    if (!done) {
      const std::string before = fingerprint();
      done = [this, before] { return fingerprint() != before; };
    }
    agent->Update(u);
    ASSERT_TRUE(w_.Until(done));
  }
  std::string fingerprint() const {
    std::string s;
    for (const acp::Entry& e : session->Entries()) {
      s += std::to_string(e.Kind) + ":" + std::to_string(e.Text.size()) + ":" + e.Status + ":" +
           std::to_string(e.Plan.size()) + ";";
    }
    return s;
  }
  void say(std::string_view text) {
    update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}});
  }
  bool until(const std::function<bool()>& pred) { return w_.Until(pred); }

  void draw() {
    screen->Clear();
    screen->HideCursor();
    ui::Painter p(*screen);
    view->Draw(p, Classic());
  }
  std::string row(int y) {
    std::string s = screen->Row(y, false);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The rows of the view's rectangle, trailing blanks removed.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    const ui::Rect b = view->Bounds();
    for (int y = b.Y; y < b.Bottom(); ++y) {
      std::string s = screen->Text(b.X, y, b.W, false);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      out.push_back(s);
    }
    return out;
  }
  // The rule row of the view as it should read with this label.
  std::string ruleWith(std::string_view label) {
    const ui::Rect b = view->Bounds();
    const std::string_view shown = label.substr(0, base::FitPrefix(label, static_cast<std::size_t>(std::max(0, b.W - 4))));
    std::string s = "──" + std::string(shown);
    for (int cells = 2 + base::TextCells(shown); cells < b.W; ++cells) s += "─";
    return s;
  }
  std::string rule() { return rows()[static_cast<std::size_t>(std::max(0, view->Bounds().H - InputHeight - 1))]; }
  // Transcript row y of the view without the scroll bar, trailing blanks
  // removed.
  std::string lineAt(int y) {
    const ui::Rect b = view->Bounds();
    std::string s = screen->Text(b.X, b.Y + y, b.W - 1, false);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  tty::Style styleAt(int x, int y) { return screen->GetContent(x, y).St; }
  void keys(std::initializer_list<tty::KeyEvent> ks) {
    for (const auto& k : ks) view->HandleKey(k);
  }
  void type(std::string_view text) {
    for (char32_t c : base::DecodeUTF8(text)) view->HandleKey(R(c));
  }

  acp::testing::waiter w_;
  std::unique_ptr<tty::SimScreen> screen;
  std::unique_ptr<acp::testing::fakeAgent> agent;
  std::unique_ptr<acp::Session> session;
  std::unique_ptr<View> view;
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
};

}  // namespace agentview::testing

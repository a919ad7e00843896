#pragma once
// What the application's tests share: a profile, an App on a SimScreen
// with a private configuration folder, a probe window content and the
// peer that reaches the App's private state.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/utf8.h"
#include "pythonlang/profile.h"
#include "tty/sim_screen.h"
#include "ui/listbox.h"

namespace app {

class AppPeer {
 public:
  static void Push(App& a, std::unique_ptr<ui::Dialog> d, std::function<void(ui::Result)> onClose) {
    a.pushModal(std::move(d), std::move(onClose));
  }
  static ui::Rect ScreenRect(const App& a) { return a.screenRect(); }
  static ui::Rect DesktopRect(const App& a) { return a.desktopRect(); }
  static void JumpTo(App& a, const lsp::Place& p) { a.jumpTo(p); }
  static int WindowsOpened(const App& a) { return a.windowsOpened_; }
  static std::map<std::string, base::FileStamp> FileStamps(const App& a) { return a.fileWatch_.Stamps(); }
  // The key of the file v's window holds, and the version of it the window
  // holds.
  static std::string KeyOf(const App& a, const editor::View* v) { return a.docs_.KeyOf(v); }
  static base::FileStamp VersionOf(const App& a, const editor::View* v) {
    const Document* d = a.docs_.DocumentOf(v);
    return d != nullptr ? d->Version : base::FileStamp{};
  }
  // Starts the watcher's task as the loop does, looking every interval.
  static void Watch(App& a, std::chrono::steady_clock::duration interval) { a.fileWatch_.Start(interval); }
  static std::string ShortPath(const App& a, const std::string& p) { return a.shortPath(p); }
  // The agents helper, for agent windows over sessions the tests make.
  static Agents& AgentsOf(App& a) { return a.agents_; }
  static std::vector<ui::MenuItem> AgentItems(App& a) { return a.agentItems(); }
  static ToolRuns& Tools(App& a) { return a.toolRuns_; }
  // Every read and save of a document from now on tells probe (null:
  // none) of its steps and writes.
  static void SetProbe(App& a, base::Probe* probe) { a.docs_.SetProbe(probe); }
};

namespace testing {

// The Python flavour's own profile: the tests see the names, markers and
// templates the program runs with.
inline profile::Profile TestProfile() { return pythonlang::Profile(); }

inline tty::KeyEvent K(tty::Key k, std::uint8_t mods = tty::ModNone) {
  if (tty::IsCtrlKey(k)) mods |= tty::ModCtrl;
  return {k, 0, mods};
}
inline tty::KeyEvent R(char32_t c, std::uint8_t mods = tty::ModNone) { return {tty::Key::Rune, c, mods}; }
inline tty::KeyEvent Alt(char32_t c) { return R(c, tty::ModAlt); }
inline tty::MouseEvent Press(int x, int y) { return {x, y, tty::ButtonPrimary, tty::ModNone, false}; }

// A window content that records the keys it gets, with the frames the
// screen had shown by then.
class Probe : public ui::FocusBox {
 public:
  explicit Probe(const tty::SimScreen* screen, char32_t fill = U'P') : screen_(screen), fill_(fill) {}
  std::vector<tty::KeyEvent> keys;
  std::vector<int> framesAtKey;
  bool consume = true;
  void Draw(ui::Painter& p, const theme::Theme& th) override {
    p.Sub(bounds).Fill(p.Sub(bounds).Size(), fill_, th.Style("editor.text"));
  }
  bool HandleKey(const tty::KeyEvent& ev) override {
    keys.push_back(ev);
    framesAtKey.push_back(screen_->Frames());
    return consume;
  }

 private:
  const tty::SimScreen* screen_;
  char32_t fill_;
};

// An App on an 80x25 SimScreen whose user folders are empty.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zavro-app-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home = tmpl;
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    unsetenv("ZAVRO_PYTHON_DIR");
    unsetenv("ZAVRO_PYTHON_THEME_DIR");
    screen = std::make_unique<tty::SimScreen>(80, 25);
    ASSERT_TRUE(screen->Init());
    a = New(*screen, "zavro-classic", TestProfile());
  }
  void TearDown() override {
    a.reset();
    std::system(("rm -rf '" + home + "'").c_str());
  }

  // A window with a probe in it, placed at r.
  Probe* AddWindow(const std::string& title, ui::Rect r = {0, 1, 40, 10}, char32_t fill = U'P') {
    auto probe = std::make_unique<Probe>(screen.get(), fill);
    Probe* raw = probe.get();
    auto w = ui::NewWindow(title, std::move(probe));
    w->SetBounds(r);
    a->Desktop().Add(std::move(w));
    return raw;
  }
  void Key(const tty::KeyEvent& k) { a->Handle(k); }
  void Keys(const std::vector<tty::KeyEvent>& ks) {
    for (const auto& k : ks) a->Handle(k);
  }
  void Frame() {
    a->Tick();
    a->Render();
  }
  // Text without its blanks and line breaks: what a message says, however
  // its box wrapped it. Compare it with Words of the expected text.
  static std::string Words(const std::string& text) {
    // Blanks are dropped altogether: a message box breaks a word longer than
    // its width (a long path) anywhere, so even a break inside a word must
    // not count.
    std::string out;
    for (char c : text) {
      if (c != ' ' && c != '\n') out += c;
    }
    return out;
  }
  // The lines of text the top dialog shows, read off the screen with their
  // trailing blanks dropped: its labels' rows, or every row of its list,
  // paged through with PgDn to the end.
  std::vector<std::string> ShownText() {
    std::vector<std::string> out;
    Frame();
    const ui::Dialog* d = a->TopDialog();
    if (d == nullptr) return out;
    const auto row = [&](int x, int y, int w) {
      std::string t = screen->Text(x, y, w);
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    };
    for (const auto& c : d->Controls()) {
      const ui::Rect r = c->Bounds();
      if (dynamic_cast<const ui::Label*>(c.get()) != nullptr) {
        out.push_back(row(r.X, r.Y, r.W));
      } else if (const auto* l = dynamic_cast<const ui::ListBox*>(c.get())) {
        const int n = static_cast<int>(l->Items().size());
        std::vector<std::string> rows(static_cast<std::size_t>(n));
        for (int page = 0; page <= n; ++page) {
          // The last column is the scroll bar.
          for (int i = 0; i < r.H && l->Top() + i < n; ++i) {
            rows[std::size_t(l->Top() + i)] = row(r.X, r.Y + i, r.W - 1);
          }
          if (l->Top() + r.H >= n) break;
          Key(K(tty::Key::PgDn));
          Frame();
        }
        out.insert(out.end(), rows.begin(), rows.end());
      }
    }
    return out;
  }

  std::string home;
  std::unique_ptr<tty::SimScreen> screen;
  std::unique_ptr<App> a;
};

// An App with a project folder to keep files in and helpers for editing
// windows and the dialogs they open.
class EditorTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    dir = home + "/project";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& name) { return std::ifstream(dir + "/" + name).good(); }
  void Type(const std::string& text) {
    for (char32_t c : base::DecodeUTF8(text)) Key(R(c));
  }
  editor::View* View() {
    ui::Window* w = a->Desktop().Active();
    return w == nullptr ? nullptr : dynamic_cast<editor::View*>(w->Content());
  }
  // The texts of the top dialog's labels, joined with "\n".
  std::string DialogText() {
    std::string out;
    if (a->TopDialog() == nullptr) return out;
    for (const auto& c : a->TopDialog()->Controls()) {
      if (const auto* l = dynamic_cast<const ui::Label*>(c.get())) {
        if (!out.empty()) out += '\n';
        out += l->Text();
      }
    }
    return out;
  }
  std::string dir;
};

}  // namespace testing
}  // namespace app

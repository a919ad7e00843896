// One frame of a busy screen: ten overlapping windows full of text, the menu
// bar with a drop-down open, the status bar and a dialog, on 200x60 cells.
// Reports the time per frame and the heap allocations per frame (a frame
// must allocate nothing per cell).

#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "../allocations.h"

#include "theme/theme.h"
#include "tty/sim_screen.h"
#include "ui/desktop.h"
#include "ui/dialog.h"
#include "ui/listbox.h"
#include "ui/menu.h"
#include "ui/statusbar.h"

namespace {

// Window content in the manner of an editing view: a line of coloured words
// per row, each word's style looked up in the theme as it is drawn.
class TextView : public ui::Box {
 public:
  // Each row starts again at the first word, indented by 0, 2, 4 or 6 cells as y % 4 goes from 0
  // to 3, and cycles through the words until x reaches the width. The last word may start inside
  // the box and run past its edge.
  void Draw(ui::Painter& p, const theme::Theme& th) override {
    static constexpr std::string_view words[] = {"def", "render", "(",      "self", ",",       "frame", ")",
                                                 ":",   "return", "'text'", "#",    "comment", "42"};
    // Parallel to words: entry i names the style of words[i], so both tables must keep the same
    // length and order.
    static constexpr std::string_view keys[] = {
        "syntax.keyword",    "syntax.function",    "syntax.punctuation", "syntax.builtin", "syntax.punctuation",
        "syntax.identifier", "syntax.punctuation", "syntax.punctuation", "syntax.keyword", "syntax.string",
        "syntax.comment",    "syntax.comment",     "syntax.number"};
    p.Clear(th.Style("editor.text"));
    const ui::Rect sz = p.Size();
    for (int y = 0; y < sz.H; ++y) {
      int x = (y % 4) * 2;
      for (std::size_t i = 0; x < sz.W; i = (i + 1) % std::size(words)) {
        x = p.Text(x, y, words[i], th.Style(keys[i])) + 1;
      }
    }
  }
};

// The widgets are built and placed once, in the constructor, so the timed frames pay only for
// drawing. The rows are split into menu bar 0, desktop 1 to 58 and status bar 59.
struct Scene {
  Scene() : screen(200, 60), th(theme::Default("")) {
    desk->SetBounds({0, 1, 200, 58});
    for (int i = 0; i < 10; ++i) {
      auto w = ui::NewWindow("module_" + std::to_string(i) + ".py", std::make_unique<TextView>());
      // Each window lies 12 columns right of and 3 rows below the one before, so neighbours
      // overlap. The last, i = 9, starts at (108, 28) and its far edges are column 198 and row 58,
      // within the desktop's 200x58.
      w->SetBounds({i * 12, 1 + i * 3, 90, 30});
      desk->Add(std::move(w));
    }
    std::vector<ui::Menu> menus;
    for (const char* title : {"~F~ile", "~E~dit", "~S~earch", "~V~iew", "~W~indow", "~P~ython", "~H~elp"}) {
      ui::Menu m{title, {}, nullptr};
      for (const char* item : {"~N~ew", "~O~pen…", "~S~ave", "Save ~a~s…", "~C~lose"}) {
        m.Items.push_back({item, "Ctrl+K", [] {}, [] { return true; }, false, {}});
      }
      m.Items.push_back({"", "", nullptr, nullptr, true, {}});
      m.Items.push_back({"E~x~it", "Alt-X", [] {}, nullptr, false, {}});
      menus.push_back(std::move(m));
    }
    menu = ui::NewMenuBar(std::move(menus));
    menu->SetBounds({0, 0, 200, 1});
    // Opened once here; Frame does not close it, so the drop-down stays part of the measured work.
    menu->OpenMenu(1);
    status = ui::NewStatusBar({{"F1", "Help", nullptr},
                               {"F2", "Save", nullptr},
                               {"F3", "Open", nullptr},
                               {"Alt-X", "Exit", nullptr},
                               {"F10", "Menu", nullptr}});
    status->SetBounds({0, 59, 200, 1});
    status->SetExtra("Ln 120, Col 17  pylsp ready");
    dialog = ui::NewDialog("Open file");
    dialog->SetBounds(ui::Rect{0, 0, 60, 20}.CenteredIn({0, 0, 200, 60}));
    // The pointer Add returns is used to place the control after the dialog has been given it.
    auto* in = dialog->Add(ui::NewInputLine("src/editor/view.py"));
    in->SetBounds(dialog->Layout(2, 2, 56, 1));
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) files.push_back("file_number_" + std::to_string(i) + ".py");
    auto* list = dialog->Add(ui::NewListBox(std::move(files)));
    list->SetBounds(dialog->Layout(2, 4, 56, 12));
    auto* cb = dialog->Add(ui::NewCheckBox("~H~idden files", false));
    cb->SetBounds(dialog->Layout(2, 17, 20, 1));
    auto* ok = dialog->Add(ui::NewButton("~O~K", nullptr));
    ok->Default = true;
    ok->SetBounds(dialog->Layout(36, 17, ui::ButtonWidth("~O~K"), 1));
    auto* cancel = dialog->Add(ui::NewButton("~C~ancel", nullptr));
    cancel->SetBounds(dialog->Layout(44, 17, ui::ButtonWidth("~C~ancel"), 1));
  }

  // Draws back to front: the desktop, the two bars, then the dialog, so that a later part covers
  // what it overlaps. The desktop gets a painter cut to its own bounds, while the others draw
  // through the root painter.
  void Frame() {
    screen.HideCursor();
    ui::Painter root = ui::NewPainter(screen);
    ui::Painter dp = root.Sub(desk->Bounds());
    desk->Draw(dp, *th);
    status->Draw(root, *th);
    menu->Draw(root, *th);
    dialog->Draw(root, *th);
    screen.Show();
  }

  tty::SimScreen screen;
  theme::ThemePtr th;
  std::unique_ptr<ui::Desktop> desk = ui::NewDesktop();
  std::unique_ptr<ui::MenuBar> menu;
  std::unique_ptr<ui::StatusBar> status;
  std::unique_ptr<ui::Dialog> dialog;
};

void BM_Frame(benchmark::State& state) {
  Scene scene;
  scene.Frame();  // warm up
  // Read after the scene is built and one frame drawn, so set-up and first-use allocations stay
  // out of the count. For example, 50 allocations over 25 frames are reported as 2.
  const long before = allocations.load();
  long frames = 0;
  for (auto _ : state) {
    scene.Frame();
    ++frames;
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(frames));
  state.counters["cells"] = 200 * 60;
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#pragma once
// What the editor benchmarks share: an editor view of a file filling a
// 200x60 simulated screen, drawn a frame at a time.

#include <cstdlib>
#include <memory>
#include <string>

#include "buffer/buffer.h"
#include "editor/view.h"
#include "theme/theme.h"
#include "tty/sim_screen.h"
#include "ui/painter.h"

inline constexpr int screenWidth = 200, screenHeight = 60;

inline const theme::Theme& classic() {
  static const theme::ThemePtr t = *theme::Load("zavro-classic", "");
  return *t;
}

struct viewScene {
  explicit viewScene(const std::string& path) : screen(screenWidth, screenHeight) {
    auto b = buffer::Open(path);
    if (!b) std::abort();
    view = editor::NewView(std::move(*b), clipboard);
    view->SetBounds({0, 0, screenWidth, screenHeight});
  }
  void Frame() {
    screen.HideCursor();
    ui::Painter p(screen);
    ui::Painter sub = p.Sub(view->Bounds());
    view->Draw(sub, classic());
    screen.Show();
  }
  tty::SimScreen screen;
  editor::Clipboard clipboard;
  std::unique_ptr<editor::View> view;
};

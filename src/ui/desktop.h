#pragma once
// The Desktop is the area between the menu bar and the status bar: a stack
// of overlapping, framed, numbered Windows. The top window is the active one:
// it has the double frame, its content alone takes keys, and it is drawn
// last. Windows are raised by a click or by number, moved by their title row,
// resized by their bottom-right corner, closed and maximised by boxes in the
// frame, tiled and cascaded, and they follow the desktop when the terminal is
// resized.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/widget.h"

namespace ui {

// How a window follows a resized desktop.
enum Grow : std::uint8_t {
  GrowNone = 0,
  GrowRight = 2,   // the width follows the desktop's right edge
  GrowBottom = 4,  // the height follows its bottom edge
  GrowBoth = 6,
};

inline constexpr int MinWindowWidth = 12;
inline constexpr int MinWindowHeight = 4;

class Desktop;

class Window : public Box {
 public:
  Window(std::string title, std::unique_ptr<Widget> content);

  // Called when the close box is clicked; the owner decides what closing
  // means and removes the window from the desktop itself (it may do so from
  // inside the callback).
  std::function<bool()> OnClose;
  // Called when the maximise box is clicked; the box is shown only while
  // this is set. The desktop sets it when the window is added.
  std::function<void()> OnMaximize;

  // Stores r as it is and gives the content the interior.
  void SetBounds(const Rect& r) override;
  Rect InteriorBounds() const { return bounds.Inset(1, 1); }

  const std::string& Title() const { return title_; }
  void SetTitle(std::string t) { title_ = std::move(t); }
  Widget* Content() const { return content_.get(); }
  int Number() const { return number_; }
  void SetNumber(int n) { number_ = n; }
  bool Active() const { return active_; }
  void SetActive(bool a) { active_ = a; }
  bool Closable() const { return closable_; }
  void SetClosable(bool c) { closable_ = c; }
  bool Maximized() const { return maximized_; }
  // A move or resize by the mouse is under way.
  bool Dragging() const { return drag_.mode != dragNone; }
  // The last frame of its desktop drew it: false when a window above it
  // hid all it shows.
  bool Shown() const { return shown_; }

  void Maximize(const Rect& area);
  void Restore();

  void Draw(Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  friend class Desktop;
  enum dragMode { dragNone = 0, dragMove = 1, dragResize = 2 };
  struct dragState {
    dragMode mode = dragNone;
    int startX = 0;
    int startY = 0;
    Rect origin;
  };

  void place(const Rect& r);
  void followDesktop(const Rect& from, const Rect& to);
  Rect fitRect(const Rect& b, const Rect& from, const Rect& to) const;
  bool startFrameAction(const tty::MouseEvent& ev);
  void continueDrag(const tty::MouseEvent& ev);
  void drawTitleBar(const Painter& wp, const theme::Theme& th, const tty::Style& frame) const;

  std::string title_;
  int number_ = 0;
  bool active_ = false;
  bool closable_ = true;
  Grow grow_ = GrowBoth;
  std::unique_ptr<Widget> content_;
  bool maximized_ = false;
  Rect restore_;
  dragState drag_;
  const Desktop* desktop_ = nullptr;  // while on a desktop
  bool shown_ = true;
};

std::unique_ptr<Window> NewWindow(std::string title, std::unique_ptr<Widget> content);

class Desktop : public Box {
 public:
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Puts the window on top, where it becomes active; gives it back as a
  // plain pointer.
  Window* Add(std::unique_ptr<Window> w);
  // Takes the window off the desktop and hands it back; null when it is not
  // on this desktop.
  std::unique_ptr<Window> Remove(const Window* w);
  // Raises a window of this desktop.
  bool Focus(const Window* w);
  // Raises the window numbered n (the n-th from the bottom).
  bool FocusNumber(int n);
  // Moves the top window to the bottom.
  void Next();
  Window* Active() const { return windows_.empty() ? nullptr : windows_.back().get(); }
  // Bottom first.
  const std::vector<std::unique_ptr<Window>>& Windows() const { return windows_; }

  // Refits every window when the rectangle really changes.
  void SetBounds(const Rect& r) override;
  void Tile();
  void Cascade();
  void ToggleMaximize(Window* w);

  void Draw(Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  void refresh();
  std::size_t indexOf(const Window* w) const;

  std::vector<std::unique_ptr<Window>> windows_;
  // What each window leaves of those under it, and the places it was
  // made for (the desktop's cells, then each window's rectangle): made
  // again only when a window moves, comes or goes.
  Cover cover_;
  std::vector<Rect> covered_, placed_;
  // By window: some window above it takes or shades a cell of it (a
  // window nothing lies over draws as if there were no cover), and one
  // above it draws over all it shows.
  std::vector<char> overlapped_, hidden_;
  // Makes the cover and the two lists for the windows as they lie now,
  // in the absolute cells clip.
  void placeLayers(const Rect& clip);
  // The last rectangle with room in it: a desktop that shrinks to nothing
  // and grows again refits from here, so the windows keep their sizes.
  Rect lastRoomy_;
};

std::unique_ptr<Desktop> NewDesktop();

}  // namespace ui

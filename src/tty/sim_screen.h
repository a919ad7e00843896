#pragma once
// A screen in memory for tests: events are injected, cells are read back.

#include <condition_variable>
#include <deque>
#include <mutex>

#include "tty/screen.h"

namespace tty {

class SimScreen final : public Screen {
 public:
  SimScreen(int w = 80, int h = 25);

  base::Status Init() override;
  void Fini() override;
  void GiveBack() override { givenBack_ = true; }
  // Mouse events are injected whatever the mode, so there is nothing to switch.
  void EnableMouse() override {}
  void DisableMouse() override {}
  void EnablePaste() override { paste_ = true; }
  void DisablePaste() override { paste_ = false; }
  std::pair<int, int> Size() const override { return {grid_.Width(), grid_.Height()}; }
  void SetContent(int x, int y, char32_t ch, const Style& style) override { grid_.Set(x, y, ch, style); }
  void FillContent(int x, int y, int w, int h, char32_t ch, const Style& style) override {
    grid_.FillArea(x, y, w, h, ch, style);
  }
  void SetStyle(int x, int y, const Style& style) override { grid_.SetStyle(x, y, style); }
  Cell GetContent(int x, int y) const override { return grid_.Get(x, y); }
  std::uint64_t RowVersion(int y) const override { return grid_.RowVersion(y); }
  void Clear() override { grid_.Fill(Cell{}); }
  void HideCursor() override { cursorVisible_ = false; }
  void ShowCursor(int x, int y) override;
  void SetCursorStyle(CursorShape shape, Color color) override;
  void Show() override;
  void Sync() override { ++syncs_; }
  std::optional<Event> PollEvent() override;
  std::optional<Event> PollEventFor(std::chrono::milliseconds wait) override;
  void Requeue(Event e) override;
  bool PostWakeup() override;
  void SetClipboard(std::string_view text) override { clipboard_ = std::string(text); }

  // --- for tests ---
  // Queues an event; PollEvent returns queued events in order.
  void Inject(const Event& e);
  void InjectKey(Key k, std::uint8_t mods = ModNone);
  void InjectRune(char32_t ch, std::uint8_t mods = ModNone);
  // Injects every character of a UTF-8 text as a rune key.
  void InjectText(std::string_view utf8);
  // Changes the size and queues the ResizeEvent.
  void SetSize(int w, int h);
  // Makes PollEvent return nullopt once the queue is empty.
  void Close();
  // Events still queued.
  std::size_t Pending() const;

  // The characters of row y of the last shown frame (UTF-8), or of the
  // frame being drawn when shown is false. A wide character is written
  // once for its two cells, a character's combining marks after it.
  std::string Row(int y, bool shown = true) const;
  // The text of a cell range of the last shown frame, read the same way (a
  // range beginning on a right half leaves that half out).
  std::string Text(int x, int y, int w, bool shown = true) const;
  // The cell of the last shown frame, and its character's marks.
  Cell Shown(int x, int y) const { return front_.Get(x, y); }
  std::u32string_view ShownMarks(int x, int y) const { return front_.MarksAt(x, y); }
  // All rows of the last shown frame, joined with "\n".
  std::string Dump() const;
  int Frames() const { return frames_; }
  int Syncs() const { return syncs_; }
  bool CursorVisible() const { return cursorVisible_; }
  std::pair<int, int> CursorPos() const { return {cursorX_, cursorY_}; }
  CursorShape GetCursorShape() const { return cursorShape_; }
  Color CursorColor() const { return cursorColor_; }
  const std::string& Clipboard() const { return clipboard_; }
  bool PasteEnabled() const { return paste_; }
  bool GivenBack() const { return givenBack_; }

  static constexpr std::size_t kQueueLimit = 256;

 private:
  CellGrid grid_;
  CellGrid front_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> queue_;  // guarded by mu_
  bool closed_ = false;      // guarded by mu_
  bool paste_ = false;
  bool givenBack_ = false;
  bool cursorVisible_ = false;
  int cursorX_ = 0;
  int cursorY_ = 0;
  CursorShape cursorShape_ = CursorShape::Default;
  Color cursorColor_;
  std::string clipboard_;
  int frames_ = 0;
  int syncs_ = 0;
};

}  // namespace tty

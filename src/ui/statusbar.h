#pragma once
// The StatusBar is the bottom row of the screen: a row of clickable items,
// each a key name and a label ("F2" "Save"), or in their place a one-line
// message; and at its right edge an extra text the owner refreshes before
// every frame.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/widget.h"

namespace ui {

struct StatusItem {
  std::string Key;    // the key's name as shown
  std::string Label;  // what it does
  std::function<void()> Action;
};

class StatusBar : public Box {
 public:
  explicit StatusBar(std::vector<StatusItem> items) : items_(std::move(items)) {}

  void SetItems(std::vector<StatusItem> items) { items_ = std::move(items); }
  const std::vector<StatusItem>& Items() const { return items_; }
  // Shown instead of the items while not empty.
  void SetMessage(std::string text) { message_ = std::move(text); }
  const std::string& Message() const { return message_; }
  void SetExtra(std::string text) { extra_ = std::move(text); }
  const std::string& Extra() const { return extra_; }

  // Drawn with the whole-screen painter.
  void Draw(Painter& p, const theme::Theme& th) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  // The column where the extra text starts (the bar's width without one).
  int limit() const;

  std::vector<StatusItem> items_;
  std::string message_;
  std::string extra_;
};

std::unique_ptr<StatusBar> NewStatusBar(std::vector<StatusItem> items);

}  // namespace ui

#pragma once
// A CompletionBox is the framed pop-up of completions at the cursor. It
// narrows its list to the items whose label begins with the word before the
// cursor as the user types on, and hands the chosen item to its owner. The
// App draws it on top of everything and offers it every key and mouse event
// first while it is shown.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "lsp/protocol.h"
#include "theme/theme.h"
#include "tty/event.h"
#include "ui/choice_list.h"
#include "ui/keys.h"
#include "ui/painter.h"
#include "ui/rect.h"
#include "ui/widget.h"

namespace app {

inline constexpr int completionMaxRows = ui::choiceRows;
inline constexpr int completionMaxWidth = 60;  // cells, frame included

// The text an entry is measured by: the label and, for a known kind, two
// blanks and the kind's label.
std::string entryText(const lsp::CompletionItem& item);

// What a key of the shown pop-up does.
enum class completionCommand { accept, hide, move };
// The keys the pop-up takes while it is shown, whatever modifiers are held;
// every other key goes on to the other layers.
const ui::KeyTable<completionCommand>& completionKeys();

class CompletionBox : public ui::Box {
 public:
  // Called with the chosen item after the pop-up has hidden itself.
  std::function<void(const lsp::CompletionItem&)> OnAccept;

  // Fills, filters and places the pop-up at the cursor's cell (x, y) inside
  // screen; hidden when nothing matches prefix.
  void Show(std::vector<lsp::CompletionItem> items, const std::string& prefix, int x, int y, const ui::Rect& screen);
  // Narrows or widens a shown pop-up; it stays at the cell it was shown at
  // and takes the size of what matches now.
  void SetPrefix(const std::string& prefix);
  void Hide();
  bool Visible() const { return visible_; }
  void Accept();

  void Draw(ui::Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

  // The state, for tests.
  const std::vector<std::size_t>& Matches() const { return matches_; }
  int Selected() const { return list_.Selected(); }
  int Top() const { return list_.Top(); }

 private:
  void refilter();
  void placeUnder(int x, int y, const ui::Rect& screen);
  int widestEntry() const;
  void drawEntry(const ui::Painter& p, const theme::Theme& th, const ui::ChoiceRow& row) const;

  std::vector<lsp::CompletionItem> items_;
  std::vector<std::string> labels_;   // the items' labels, which the prefix filters
  std::vector<std::size_t> matches_;  // indices into items_
  ui::ChoiceList list_;               // over matches_
  std::string prefix_;
  bool visible_ = false;
  // Where Show placed it: the cursor's cell and the screen.
  int anchorX_ = 0;
  int anchorY_ = 0;
  ui::Rect screen_;
};

}  // namespace app

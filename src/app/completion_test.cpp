// The completion pop-up on its own: filtering, placing, drawing, keys and
// the mouse, on the simulated screen.

#include "app/completion.h"

#include <gtest/gtest.h>

#include <set>

#include "tty/sim_screen.h"

namespace app {
namespace {

// The static pointer is set on the first call and kept for the rest of the run, so the returned
// reference stays valid and every style compared below comes from the same theme object.
const theme::Theme& classic() {
  static const theme::ThemePtr t = *theme::Load("zavro-classic", "");
  return *t;
}

// The default kind is the enum value 0, which adds no kind text to a row: Placing expects such an
// item to be as wide as its label plus 4 cells.
lsp::CompletionItem item(std::string label, lsp::CompletionItemKind kind = static_cast<lsp::CompletionItemKind>(0)) {
  lsp::CompletionItem it;
  it.Label = std::move(label);
  it.Kind = kind;
  return it;
}

// numbered(3) gives item0, item1 and item2. The shared stem lets one prefix match them all.
std::vector<lsp::CompletionItem> numbered(int n, const std::string& stem = "item") {
  std::vector<lsp::CompletionItem> out;
  for (int i = 0; i < n; ++i) out.push_back(item(stem + std::to_string(i)));
  return out;
}

const ui::Rect screen80x25{0, 0, 80, 25};

// Matches() holds indexes into the list given to Show, not labels, so items must be that same list
// in the same order, or the lookup names the wrong entries.
std::vector<std::string> labels(const CompletionBox& box, const std::vector<lsp::CompletionItem>& items) {
  std::vector<std::string> out;
  for (std::size_t m : box.Matches()) out.push_back(items[m].Label);
  return out;
}

TEST(CompletionBoxTest, FiltersByPrefixIgnoringCase) {
  const std::vector<lsp::CompletionItem> items = {item("print"), item("open"), item("Property"), item("ÉTÉ")};
  struct row {
    std::string prefix;
    std::vector<std::string> want;
  };
  // The "été" row needs case folding beyond ASCII, and the empty prefix keeps all the items in the
  // order given.
  for (const row& r : std::vector<row>{{"pr", {"print", "Property"}},
                                       {"PR", {"print", "Property"}},
                                       {"", {"print", "open", "Property", "ÉTÉ"}},
                                       {"été", {"ÉTÉ"}}}) {
    SCOPED_TRACE(r.prefix);
    CompletionBox box;
    box.Show(items, r.prefix, 10, 5, screen80x25);
    EXPECT_TRUE(box.Visible());
    EXPECT_EQ(labels(box, items), r.want);
  }
  CompletionBox box;
  box.Show(items, "zz", 10, 5, screen80x25);
  EXPECT_FALSE(box.Visible());
}

TEST(CompletionBoxTest, Placing) {
  struct row {
    const char* name;
    std::vector<lsp::CompletionItem> items;
    int x, y;
    ui::Rect want;
  };
  // Bounds include the frame, so height is rows plus 2. The frame starts one column left of the
  // cursor and is held on the screen: 10 gives 9, 0 stays 0, and 78 becomes 80 - 24 = 56. Below
  // row 23 only one row is left, so a box of height 5 goes above it, at 23 - 5 = 18. Width runs
  // from 24 to 60; a kind adds its own cells and 2 more.
  const std::vector<row> rows = {
      {"under the cursor, entries start at its column", numbered(3), 10, 5, {9, 6, 24, 5}},
      {"at column 0 the screen's left edge", numbered(3), 0, 5, {0, 6, 24, 5}},
      {"near the right edge pushed left", numbered(3), 78, 5, {56, 6, 24, 5}},
      {"on the second-to-last row above the cursor", numbered(3), 10, 23, {9, 18, 24, 5}},
      {"at most eight rows", numbered(20), 10, 2, {9, 3, 24, 10}},
      {"a long label gives the widest pop-up", {item(std::string(70, 'a'))}, 10, 5, {9, 6, 60, 3}},
      {"a kind label is measured too", {item(std::string(20, 'a'), lsp::KindFunction)}, 10, 5,
       {9, 6, 20 + 2 + 4 + 4, 3}},
      {"wide characters measured in cells", {item(std::string(12, 'a') + "漢字漢字漢字漢字漢字")}, 10, 5,
       {9, 6, 12 + 20 + 4, 3}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    CompletionBox box;
    box.Show(r.items, "", r.x, r.y, screen80x25);
    EXPECT_EQ(box.Bounds(), r.want);
  }
}

TEST(CompletionBoxTest, KeysMoveTheSelection) {
  CompletionBox box;
  box.Show(numbered(20), "", 10, 2, screen80x25);
  // Up on the first entry is still consumed, and the selection stays at 0 instead of wrapping to
  // the end.
  EXPECT_TRUE(box.HandleKey({tty::Key::Up, 0, 0}));
  EXPECT_EQ(box.Selected(), 0);
  // A page is eight entries, so 0 becomes 8. The list scrolls only as far as needed: with Top at 1
  // the visible entries are 1 to 8.
  EXPECT_TRUE(box.HandleKey({tty::Key::PgDn, 0, 0}));
  EXPECT_EQ(box.Selected(), 8);
  EXPECT_EQ(box.Top(), 1);
  // Two more pages would reach 24, which is clamped to the last entry, 19. Top is then 19 - 7 =
  // 12.
  EXPECT_TRUE(box.HandleKey({tty::Key::PgDn, 0, 0}));
  EXPECT_TRUE(box.HandleKey({tty::Key::PgDn, 0, 0}));
  EXPECT_EQ(box.Selected(), 19);
  EXPECT_EQ(box.Top(), 12);
  // 19 - 8 = 11 lies just above the old Top of 12, so the list scrolls up by one and the selection
  // becomes its first row.
  EXPECT_TRUE(box.HandleKey({tty::Key::PgUp, 0, 0}));
  EXPECT_EQ(box.Selected(), 11);
  EXPECT_EQ(box.Top(), 11);
  // Other keys go on to the editing view.
  EXPECT_FALSE(box.HandleKey({tty::Key::Rune, U'x', 0}));
  EXPECT_FALSE(box.HandleKey({tty::Key::Left, 0, 0}));
  EXPECT_TRUE(box.HandleKey({tty::Key::Escape, 0, 0}));
  EXPECT_FALSE(box.Visible());
  // Once hidden, the box no longer consumes Escape, so the key can serve whatever else handles it.
  EXPECT_FALSE(box.HandleKey({tty::Key::Escape, 0, 0}));
}

TEST(CompletionBoxTest, AcceptHandsOverTheSelectedItem) {
  for (tty::Key k : {tty::Key::Enter, tty::Key::Tab}) {
    CompletionBox box;
    std::vector<std::string> got;
    // The check runs inside the callback because the order matters: the box must already be closed
    // when its handler is called.
    box.OnAccept = [&](const lsp::CompletionItem& it) {
      EXPECT_FALSE(box.Visible());
      got.push_back(it.Label);
    };
    // The prefix leaves beta and bravo, so Down selects match 1, which is item 2. Using the match
    // position directly as an item index would hand over beta instead.
    box.Show({item("alpha"), item("beta"), item("bravo")}, "b", 10, 5, screen80x25);
    box.HandleKey({tty::Key::Down, 0, 0});
    EXPECT_TRUE(box.HandleKey({k, 0, 0}));
    EXPECT_EQ(got, std::vector<std::string>{"bravo"});
  }
}

// Each row of the pop-up's key table, with modifiers it does not look at,
// on a shown list of alpha, beta, bravo with beta selected.
TEST(CompletionBoxTest, EveryRowOfTheKeyTable) {
  struct Case {
    std::string_view row;
    tty::KeyEvent key;
    std::string accepted;  // "" when nothing was
    bool visible;
    int selected;  // while still shown
  };
  // Each case starts from selection 1 of 0 to 2. Down gives 2 and Up gives 0, while a page of
  // eight overshoots both ways and is clamped to the same ends.
  const Case cases[] = {
      {"Tab, Enter", {tty::Key::Tab, 0, tty::ModShift}, "beta", false, 0},
      {"Tab, Enter", {tty::Key::Enter, 0, tty::ModCtrl | tty::ModAlt}, "beta", false, 0},
      {"Esc", {tty::Key::Escape, 0, tty::ModAlt}, "", false, 0},
      {"Up, Down", {tty::Key::Down, 0, tty::ModShift}, "", true, 2},
      {"Up, Down", {tty::Key::Up, 0, tty::ModCtrl}, "", true, 0},
      {"PgUp, PgDn", {tty::Key::PgDn, 0, tty::ModCtrl}, "", true, 2},
      {"PgUp, PgDn", {tty::Key::PgUp, 0, tty::ModNone}, "", true, 0},
  };
  std::set<std::string_view> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(tty::Describe(c.key));
    const auto* row = ui::FindKey(completionKeys(), c.key);
    // This must be an ASSERT, since the row is dereferenced right after it.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Key, c.row);
    covered.insert(row->Key);
    CompletionBox box;
    std::string accepted;
    box.OnAccept = [&](const lsp::CompletionItem& it) { accepted = it.Label; };
    box.Show({item("alpha"), item("beta"), item("bravo")}, "", 10, 5, screen80x25);
    box.HandleKey({tty::Key::Down, 0, 0});
    EXPECT_TRUE(box.HandleKey(c.key));
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(box.Visible(), c.visible);
    // A closed box's selection is not compared, so the 0 in the closing cases carries no
    // expectation.
    if (c.visible) {
      EXPECT_EQ(box.Selected(), c.selected);
    }
  }
  // A row added to the key table without a case above fails here, which keeps the table and the
  // cases in step.
  for (const auto& row : completionKeys()) EXPECT_TRUE(covered.contains(row.Key)) << row.Key;
}

TEST(CompletionBoxTest, NarrowingKeepsThePlaceAndShrinksWithTheList) {
  // Together with the two added below, ten items match "a", two more than the box can show, so it
  // opens at full height.
  std::vector<lsp::CompletionItem> items = numbered(8, "ab");
  items.push_back(item("abc1"));
  items.push_back(item("abc2"));
  CompletionBox box;
  box.Show(items, "a", 10, 5, screen80x25);
  const ui::Rect before = box.Bounds();
  EXPECT_EQ(before.H, completionMaxRows + 2);
  box.SetPrefix("abc");
  EXPECT_EQ(labels(box, items), (std::vector<std::string>{"abc1", "abc2"}));
  // Two rows and the frame, at the same cell.
  EXPECT_EQ(box.Bounds(), (ui::Rect{before.X, before.Y, before.W, 4}));
  tty::SimScreen s(80, 25);
  ASSERT_TRUE(s.Init());
  ui::Painter p(s);
  // Drawing after the prefix change shows that the rows are painted from the narrowed matches, not
  // from the first items of the list.
  box.Draw(p, classic());
  EXPECT_EQ(s.Text(10, 7, 4, false), "abc1");
  EXPECT_EQ(s.Text(10, 8, 4, false), "abc2");
  // Widening the prefix again grows it back.
  box.SetPrefix("a");
  EXPECT_EQ(box.Bounds(), before);
  box.SetPrefix("x");
  EXPECT_FALSE(box.Visible());
}

TEST(CompletionBoxTest, Drawing) {
  tty::SimScreen s(80, 25);
  ASSERT_TRUE(s.Init());
  ui::Painter p(s);
  CompletionBox box;
  box.Show({item("path", lsp::KindModule), item(std::string(70, 'p'), lsp::KindFunction)}, "p", 10, 5, screen80x25);
  box.Draw(p, classic());
  const ui::Rect r = box.Bounds();
  ASSERT_EQ(r, (ui::Rect{9, 6, 60, 4}));
  EXPECT_EQ(s.Text(9, 6, 3, false), "┌──");
  // The selected row: the label, and the kind right-aligned by the frame.
  EXPECT_EQ(s.Text(10, 7, 4, false), "path");
  EXPECT_EQ(s.GetContent(10, 7).St, classic().Style("completion.selected"));
  const std::string kind = " " + lsp::String(lsp::KindModule);
  // The right frame is at column 9 + 60 - 1 = 68, so the kind ends at 67. size() counts bytes,
  // which equals cells only while the kind's text is ASCII.
  const int kindX = r.X + r.W - 1 - static_cast<int>(kind.size());
  EXPECT_EQ(s.Text(kindX, 7, static_cast<int>(kind.size()), false), kind);
  // The kind string begins with a blank, so its first letter is one column further on.
  EXPECT_EQ(s.GetContent(kindX + 1, 7).St, classic().Style("completion.detail"));
  // Too long a label ends in "…" and leaves the kind out.
  EXPECT_EQ(s.GetContent(10, 8).St, classic().Style("completion.item"));
  // The inside of the box spans columns 10 to 67, 58 cells, so the "…" takes the last of them and
  // the frame follows intact.
  EXPECT_EQ(s.Text(10 + 57, 8, 1, false), "…");
  EXPECT_EQ(s.Text(10 + 58, 8, 1, false), "│");
  // The shadow two columns right and one row down.
  EXPECT_EQ(s.GetContent(r.X + r.W, r.Y + 1).St, classic().Style("shadow"));
}

TEST(CompletionBoxTest, WideLabelsKeepTheKindByTheFrame) {
  tty::SimScreen s(80, 25);
  ASSERT_TRUE(s.Init());
  ui::Painter p(s);
  CompletionBox box;
  // 22 cells of label: the kind fits after it only when measured in cells.
  box.Show({item("漢字漢字漢字漢字漢字ab", lsp::KindFunction)}, "", 10, 5, screen80x25);
  // Ten wide characters and two letters are 22 cells but 32 bytes in UTF-8. Only 30 cells lie
  // inside the frame, so a byte count would wrongly leave no room for the kind.
  ASSERT_EQ(box.Bounds(), (ui::Rect{9, 6, 22 + 2 + 4 + 4, 3}));
  box.Draw(p, classic());
  const std::string kind = " " + lsp::String(lsp::KindFunction);
  const int kindX = 9 + 32 - 1 - static_cast<int>(kind.size());
  EXPECT_EQ(s.Text(kindX, 7, static_cast<int>(kind.size()), false), kind);
  EXPECT_EQ(s.GetContent(kindX + 1, 7).St, classic().Style("completion.detail"));
}

TEST(CompletionBoxTest, Mouse) {
  CompletionBox box;
  std::vector<std::string> got;
  box.OnAccept = [&](const lsp::CompletionItem& it) { got.push_back(it.Label); };
  const std::vector<lsp::CompletionItem> items = {item("one"), item("two")};
  auto press = [](int x, int y) { return tty::MouseEvent{x, y, tty::ButtonPrimary, tty::ModNone, false}; };
  auto hover = [](int x, int y) { return tty::MouseEvent{x, y, tty::ButtonNone, tty::ModNone, true}; };
  box.Show(items, "", 10, 5, screen80x25);  // rows at y 7 and 8 of {9, 6, 24, 4}
  // The frame and the blank space select nothing, but are consumed.
  EXPECT_TRUE(box.HandleMouse(press(9, 7)));
  EXPECT_TRUE(box.HandleMouse(press(15, 6)));
  EXPECT_EQ(box.Selected(), 0);
  EXPECT_TRUE(got.empty());
  // Moving over an entry selects it; a click accepts it.
  EXPECT_TRUE(box.HandleMouse(hover(12, 8)));
  EXPECT_EQ(box.Selected(), 1);
  EXPECT_TRUE(box.HandleMouse(press(12, 8)));
  EXPECT_EQ(got, std::vector<std::string>{"two"});
  EXPECT_FALSE(box.Visible());
  // Outside: a click closes it and goes on; moving the pointer does not.
  box.Show(items, "", 10, 5, screen80x25);
  EXPECT_FALSE(box.HandleMouse(hover(50, 20)));
  EXPECT_TRUE(box.Visible());
  EXPECT_FALSE(box.HandleMouse(press(50, 20)));
  EXPECT_FALSE(box.Visible());
  // The press lands where "two" was listed, but a hidden box lets it through and accepts nothing.
  EXPECT_FALSE(box.HandleMouse(press(12, 8)));
}

}  // namespace
}  // namespace app

// The choice list: the folded-prefix filter, the highlight and the rows
// shown, the choice under the pointer, and its drawing on the simulated
// screen.

#include "ui/choice_list.h"

#include <algorithm>

#include "ui/test_util.h"

namespace ui {
namespace {

using namespace ui::testing;

TEST(ChoiceList, FoldedPrefixFilter) {
  const std::vector<std::string> texts = {"print", "Property", "ÉTÉ", "été", "Straße", "ΣΊΣΥΦΟΣ", "open", "漢字"};
  struct row {
    std::string prefix;
    std::vector<std::size_t> want;
  };
  for (const row& r : std::vector<row>{{"", {0, 1, 2, 3, 4, 5, 6, 7}},
                                       {"pr", {0, 1}},
                                       {"PR", {0, 1}},
                                       {"prop", {1}},
                                       {"ét", {2, 3}},
                                       {"ÉTÉ", {2, 3}},
                                       {"STRASSE", {}},  // one character for one: ß does not fold to "ss"
                                       {"straß", {4}},
                                       {"σίσ", {5}},
                                       {"漢", {7}},
                                       {"é", {2, 3}},
                                       {"e", {}},
                                       {"printer", {}}}) {
    SCOPED_TRACE(r.prefix);
    EXPECT_EQ(FoldedPrefixMatches(texts, r.prefix), r.want);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const bool listed = std::find(r.want.begin(), r.want.end(), i) != r.want.end();
      EXPECT_EQ(BeginsFolded(texts[i], r.prefix), listed) << texts[i];
    }
  }
}

TEST(ChoiceList, HighlightMovesPastTheShownRows) {
  ChoiceList list;
  list.Reset(20);
  EXPECT_EQ(list.Rows(), choiceRows);
  struct step {
    tty::Key key;
    int selected, top;
  };
  // Down through the eight shown rows scrolls by one; a page moves eight;
  // the ends hold.
  const std::vector<step> steps = {
      {tty::Key::Down, 1, 0},  {tty::Key::Down, 2, 0},  {tty::Key::Down, 3, 0},   {tty::Key::Down, 4, 0},
      {tty::Key::Down, 5, 0},  {tty::Key::Down, 6, 0},  {tty::Key::Down, 7, 0},   {tty::Key::Down, 8, 1},
      {tty::Key::PgDn, 16, 9}, {tty::Key::PgDn, 19, 12}, {tty::Key::Down, 19, 12}, {tty::Key::PgUp, 11, 11},
      {tty::Key::Up, 10, 10},  {tty::Key::PgUp, 2, 2},   {tty::Key::PgUp, 0, 0},   {tty::Key::Up, 0, 0},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(list.MoveKey(K(steps[i].key)));
    EXPECT_EQ(list.Selected(), steps[i].selected) << "step " << i;
    EXPECT_EQ(list.Top(), steps[i].top) << "step " << i;
  }
  EXPECT_FALSE(list.MoveKey(K(tty::Key::Tab)));
  EXPECT_FALSE(list.MoveKey(R(U'x')));
}

TEST(ChoiceList, RoomAndResizeKeepTheHighlightShown) {
  ChoiceList list;
  list.Reset(20);
  // With room for five rows only, the highlight scrolls within those five.
  list.SetRoom(5);
  EXPECT_EQ(list.Rows(), 5);
  for (int i = 0; i < 6; ++i) list.Move(1);
  EXPECT_EQ(list.Selected(), 6);
  EXPECT_EQ(list.Top(), 2);
  // Less room later brings the shown rows down to the highlight.
  list.SetRoom(2);
  EXPECT_EQ(list.Top(), 5);
  list.SetRoom(choiceRows);
  list.Select(15);
  EXPECT_EQ(list.Top(), 8);
  // A shorter list keeps the highlight as far as it reaches and fills its
  // rows from the top.
  list.Resize(10);
  EXPECT_EQ(list.Selected(), 9);
  EXPECT_EQ(list.Top(), 2);
  list.Resize(3);
  EXPECT_EQ(list.Selected(), 2);
  EXPECT_EQ(list.Top(), 0);
  EXPECT_EQ(list.Rows(), 3);
  list.Resize(0);
  EXPECT_EQ(list.Rows(), 0);
  list.Move(1);
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_FALSE(list.ChoiceAt({0, 0, 24, 5}, 3, 1));
}

TEST(ChoiceList, ChoiceUnderThePointer) {
  ChoiceList list;
  list.Reset(12);
  list.Select(9);  // rows show choices 2..9
  const Rect frame{10, 5, 24, 10};
  struct row {
    int x, y;
    std::optional<int> want;
  };
  for (const row& r : std::vector<row>{{11, 6, 2},
                                       {32, 13, 9},
                                       {20, 9, 5},
                                       {10, 6, std::nullopt},  // the frame's left edge
                                       {33, 6, std::nullopt},  // and its right edge
                                       {20, 5, std::nullopt},  // the top edge
                                       {20, 14, std::nullopt},
                                       {40, 8, std::nullopt}}) {
    EXPECT_EQ(list.ChoiceAt(frame, r.x, r.y), r.want) << r.x << "," << r.y;
  }
  list.Reset(2);
  EXPECT_EQ(list.ChoiceAt(frame, 20, 7), 1);
  EXPECT_EQ(list.ChoiceAt(frame, 20, 8), std::nullopt);  // a row past the choices
}

TEST(ChoiceList, Drawing) {
  tty::SimScreen s(40, 12);
  ASSERT_TRUE(s.Init());
  Painter p(s);
  const std::vector<std::string> labels = {"alpha", "beta", "gamma", "delta", "épsilon", "zeta", "eta", "theta",
                                           "iota", "kappa"};
  ChoiceList list;
  list.Reset(static_cast<int>(labels.size()));
  list.Select(8);  // choices 1..8 shown, iota highlighted
  std::vector<int> drawn;
  list.Draw(p, {2, 1, 20, 10}, Classic(), " títle ", [&](const Painter& q, const ChoiceRow& row) {
    drawn.push_back(row.Index);
    q.Text(row.Area.X, row.Area.Y, labels[static_cast<std::size_t>(row.Index)], row.Style);
  });
  EXPECT_EQ(drawn, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Cells(s, 2, 1, 20), "┌─ títle ──────────┐");
  EXPECT_EQ(Cells(s, 2, 2, 20), "│beta              │");
  EXPECT_EQ(Cells(s, 2, 5, 20), "│épsilon           │");
  EXPECT_EQ(Cells(s, 2, 9, 20), "│iota              │");
  EXPECT_EQ(Cells(s, 2, 10, 20), "└──────────────────┘");
  EXPECT_EQ(StyleAt(s, 2, 1), St("completion.frame"));
  EXPECT_EQ(StyleAt(s, 3, 2), St("completion.item"));
  EXPECT_EQ(StyleAt(s, 20, 2), St("completion.item"));  // the row is filled to the frame
  EXPECT_EQ(StyleAt(s, 3, 9), St("completion.selected"));
  EXPECT_EQ(StyleAt(s, 20, 9), St("completion.selected"));
  EXPECT_EQ(RowText(s, 0), std::string(40, ' '));  // nothing outside the frame
  EXPECT_EQ(Cells(s, 22, 5, 18), std::string(18, ' '));

  // Fewer choices than rows: the rest of the frame stays blank; a frame too
  // narrow for the title leaves it out.
  tty::SimScreen t(40, 12);
  ASSERT_TRUE(t.Init());
  Painter q(t);
  list.Reset(1);
  list.Draw(q, {0, 0, 4, 4}, Classic(), " files ", [&](const Painter& r, const ChoiceRow& row) {
    r.Text(row.Area.X, row.Area.Y, "ab", row.Style);
  });
  EXPECT_EQ(Cells(t, 0, 0, 4), "┌──┐");
  EXPECT_EQ(Cells(t, 0, 1, 4), "│ab│");
  EXPECT_EQ(Cells(t, 0, 2, 4), "│  │");
  EXPECT_EQ(StyleAt(t, 1, 2), St("completion.item"));
}

TEST(ChoiceList, FrameWidth) {
  struct row {
    int widest, most, want;
  };
  for (const row& r : std::vector<row>{{3, 60, choiceMinWidth}, {30, 60, 34}, {70, 60, 60}, {30, 20, 20}}) {
    EXPECT_EQ(ChoiceFrameWidth(r.widest, r.most), r.want) << r.widest << " " << r.most;
  }
}

}  // namespace
}  // namespace ui

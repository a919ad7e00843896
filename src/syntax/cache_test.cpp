#include "syntax/cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "syntax/registry.h"
#include "syntax/scanner.h"
#include "syntax/text_lines.h"

namespace syntax {
namespace {

// A small language with state that lasts across lines: block comments, and
// a bracket depth that decides how brackets are coloured, so a stale state
// shows in the spans of many following lines.
struct toyCarry {
  bool comment = false;
  int depth = 0;
  LineState Pack() const { return (comment ? 1u : 0u) | static_cast<LineState>(depth) << 1; }
  static toyCarry Unpack(LineState s) { return toyCarry{(s & 1u) != 0, static_cast<int>(s >> 1)}; }
};

toyCarry scanToy(LineScanner& s, toyCarry c) {
  if (c.comment) {
    if (!FinishBlockComment(s, U"*/", ClassComment)) return c;
    c.comment = false;
  }
  while (!s.AtEnd()) {
    const char32_t r = s.Peek(0);
    if (s.HasPrefix(U"/*")) {
      if (!OpenBlockComment(s, U"/*", U"*/", ClassComment)) {
        c.comment = true;
        return c;
      }
    } else if (r == U'"') {
      TakeQuoted(s, r, ClassString);
    } else if (r == U'(') {
      s.Take(1, static_cast<Class>(ClassKeyword + c.depth % 4));
      c.depth = std::min(c.depth + 1, 5);
    } else if (r == U')') {
      c.depth = std::max(c.depth - 1, 0);
      s.Take(1, static_cast<Class>(ClassKeyword + c.depth % 4));
    } else if (IsLetter(r)) {
      s.TakeWhile(IsLetter, ClassIdentifier);
    } else {
      s.Advance(1);
    }
  }
  return c;
}

void registerToy() {
  Register(Definition{"zz-toy", {".zzt"}, {}, {}, nullptr, StepOf<toyCarry, scanToy>});
  Register(Definition{
      "zz-whole", {}, {}, {}, [](std::string_view src) { return ScanLines<toyCarry>(src, scanToy); }, nullptr});
}

std::string describe(const SpanList& spans) {
  std::string out;
  for (const auto& s : spans)
    out += std::to_string(s.Start) + "-" + std::to_string(s.End) + ":" + std::string(String(s.Class)) + " ";
  return out;
}

// Checks the asked lines against a full scan of the whole text.
void expectWindowMatches(const Cache& cache, const TextLines& text, int first, int count, const std::string& what) {
  const auto full = Highlight(cache.Language(), text.Text());
  ASSERT_EQ(full.size(), text.Lines().size());
  const int end = std::min<int>(first + count, text.LineCount());
  for (int i = std::max(first, 0); i < end; ++i) {
    ASSERT_EQ(describe(cache.Line(i)), describe(full[static_cast<std::size_t>(i)])) << what << " line " << i;
  }
}

TEST(CacheTest, ColoursTheAskedLines) {
  registerToy();
  TextLines text("a /* b\nc\nd */ (e)\n\"x\"");
  Cache cache = NewCache("zz-toy");
  EXPECT_TRUE(cache.Enabled());
  cache.Update(text, 0, 100);
  expectWindowMatches(cache, text, 0, 100, "whole");
  EXPECT_EQ(cache.Line(1), (SpanList{{0, 1, ClassComment}}));
  EXPECT_TRUE(cache.Line(-1).empty());
  EXPECT_TRUE(cache.Line(4).empty());
}

TEST(CacheTest, SameRevisionScansOnce) {
  registerToy();
  TextLines text("a\nb\nc");
  Cache cache("zz-toy");
  cache.Update(text, 0, 10);
  const auto scans = cache.ScannedLines();
  EXPECT_EQ(scans, 3u);
  cache.Update(text, 0, 10);
  EXPECT_EQ(cache.ScannedLines(), scans);
  cache.SetLanguage("zz-toy");
  EXPECT_TRUE(cache.Line(0).empty());  // forgotten
  cache.Update(text, 0, 10);
  EXPECT_EQ(cache.ScannedLines(), scans + 3);
  expectWindowMatches(cache, text, 0, 10, "after SetLanguage");
}

TEST(CacheTest, PlainTextAndUnknownLanguagesColourNothing) {
  registerToy();
  TextLines text("a /* b");
  for (const char* language : {"", "zz-nowhere"}) {
    Cache cache(language);
    cache.Update(text, 0, 10);
    EXPECT_TRUE(cache.Line(0).empty()) << language;
    EXPECT_EQ(cache.ScannedLines(), 0u) << language;
  }
  Cache cache("zz-toy");
  cache.Update(text, 0, 10);
  EXPECT_FALSE(cache.Line(0).empty());
  cache.SetLanguage("");
  EXPECT_FALSE(cache.Enabled());
  cache.Update(text, 0, 10);
  EXPECT_TRUE(cache.Line(0).empty());
}

TEST(CacheTest, LanguageWithoutLineStepColoursTheWholeText) {
  registerToy();
  TextLines text("x /* y\nz */ (w)");
  Cache cache("zz-whole");
  cache.Update(text, 0, 1);
  EXPECT_EQ(cache.Line(1),
            (SpanList{{0, 4, ClassComment}, {5, 6, ClassKeyword}, {6, 7, ClassIdentifier}, {7, 8, ClassKeyword}}));
  text.Replace(0, 1, {U"x"});
  cache.Update(text, 0, 1);
  EXPECT_EQ(describe(cache.Line(1)), describe(Highlight("zz-toy", text.Text())[1]));
}

// A text of a million lines that exists only as a rule, with lines that
// can be replaced: big enough that scanning all of it would show.
class generatedLines : public LineSource {
 public:
  static constexpr int lineCount = 1'000'000;
  std::uint64_t Revision() const override { return revision; }
  int LineCount() const override { return lineCount; }
  void ReadLine(int i, std::u32string& out, std::size_t maxChars) const override {
    if (auto it = edited.find(i); it != edited.end()) {
      out.assign(it->second, 0, maxChars);
      return;
    }
    out = i % 7 == 0 ? U"(a) /* b" : (i % 7 == 3 ? U"c */ d" : U"e f (g)");
  }
  std::optional<LineChange> ChangedSince(std::uint64_t since) const override {
    if (since == revision) return LineChange{lineCount, 0};
    if (since + 1 != revision) return std::nullopt;
    return LineChange{lastEdit, lineCount - lastEdit - 1};
  }
  void Edit(int line, std::u32string text) {
    edited[line] = std::move(text);
    lastEdit = line;
    ++revision;
  }
  std::uint64_t revision = 1;
  int lastEdit = 0;
  std::map<int, std::u32string> edited;
};

TEST(CacheTest, ScansLazilyAndRescansOnlyWhatAnEditTouches) {
  registerToy();
  generatedLines text;
  Cache cache("zz-toy");
  cache.Update(text, 0, 60);
  EXPECT_EQ(cache.ScannedLines(), 60u);  // the first screen only

  // Far down, the window is coloured at once from a guess; the following
  // updates carry the exact scan down to it, a step each.
  cache.Update(text, 500'000, 60);
  EXPECT_FALSE(cache.Settled());
  EXPECT_LE(cache.ScannedLines(), 60u + Cache::defaultStepLines + 300u);
  int updates = 1;
  for (; !cache.Settled() && updates < 100; ++updates) cache.Update(text, 500'000, 60);
  EXPECT_TRUE(cache.Settled());
  EXPECT_LE(updates, 500'000 / Cache::defaultStepLines + 1);
  const auto toMiddle = cache.ScannedLines();
  EXPECT_LE(toMiddle, 500'060u + 60u + 300u);

  text.Edit(500'010, U"x (y) z");
  cache.Update(text, 499'990, 60);
  EXPECT_LE(cache.ScannedLines() - toMiddle, 80u);
  // The edited line closes nothing and opens nothing that the old one did
  // not, so the lines after it keep their states.
  std::u32string line;
  text.ReadLine(500'011, line, colourColumns);
  EXPECT_EQ(cache.Line(500'011), (SpanList{{0, 1, ClassIdentifier},
                                           {2, 3, ClassIdentifier},
                                           {4, 5, ClassKeyword},
                                           {5, 6, ClassIdentifier},
                                           {6, 7, ClassKeyword}}));

  // An edit that opens a comment changes every following state, and still
  // only the asked lines are scanned.
  const auto before = cache.ScannedLines();
  text.Edit(500'020, U"/* open");
  cache.Update(text, 499'990, 60);
  EXPECT_LE(cache.ScannedLines() - before, 80u);
  EXPECT_EQ(cache.Line(500'021), (SpanList{{0, 7, ClassComment}}));
}

// The window's lines an edit left alone, starting in the state they
// started in, keep their colours: only the edited lines and those whose
// start state the edit changed are scanned again, and scrolling scans only
// the lines that come into view.
TEST(CacheTest, TheWindowScansAgainOnlyTheLinesAnEditReaches) {
  registerToy();
  struct Case {
    const char* what;
    std::function<void(TextLines&)> edit;
    int first;  // the window's first line after it
    std::uint64_t scans;
  };
  const std::vector<Case> cases = {
      {"a character typed", [](TextLines& t) { t.Replace(10, 1, {U"a (b) cx"}); }, 0, 1},
      {"a line split", [](TextLines& t) { t.Replace(10, 1, {U"a (b", U") c"}); }, 0, 2},
      {"lines joined", [](TextLines& t) { t.Replace(10, 2, {U"a (b) ca (b) c"}); }, 0, 2},
      {"a line deleted, and one comes in at the bottom", [](TextLines& t) { t.Replace(10, 1, {}); }, 0, 1},
      {"a comment opened", [](TextLines& t) { t.Replace(10, 1, {U"/* a"}); }, 0, 30},
      {"scrolled three lines", [](TextLines&) {}, 3, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::u32string> lines(200, U"a (b) c");
    TextLines text(lines);
    Cache cache("zz-toy");
    cache.Update(text, 0, 40);
    const std::uint64_t before = cache.ScannedLines();
    c.edit(text);
    cache.Update(text, c.first, 40);
    EXPECT_EQ(cache.ScannedLines() - before, c.scans) << c.what;
    expectWindowMatches(cache, text, c.first, 40, c.what);
  }
}

// A source that says nothing useful about its changes, or something
// impossible: the cache must start over and stay right.
class forgetfulLines : public TextLines {
 public:
  using TextLines::TextLines;
  std::optional<LineChange> ChangedSince(std::uint64_t since) const override {
    if (mode == 0) return std::nullopt;
    if (mode == 1) return LineChange{LineCount(), LineCount()};
    return TextLines::ChangedSince(since);
  }
  int mode = 0;
};

TEST(CacheTest, StartsOverWhenTheSourceCannotTellWhatChanged) {
  registerToy();
  for (int mode : {0, 1}) {
    forgetfulLines text(std::string_view("a\n(b)\nc"));
    text.mode = mode;
    Cache cache("zz-toy");
    cache.Update(text, 0, 10);
    text.Replace(0, 1, {U"/* a"});
    cache.Update(text, 0, 10);
    expectWindowMatches(cache, text, 0, 10, "mode " + std::to_string(mode));
  }
}

std::u32string randomLine(std::mt19937& rng) {
  static const std::u32string pieces[] = {U"a", U" ", U"/*", U"*/", U"(", U")", U"\"", U"bc", U"*", U"/"};
  std::u32string line;
  const int n = static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) line += pieces[rng() % std::size(pieces)];
  return line;
}

// A window far below the known states: coloured from a guess that is
// wrong here (everything after line 0 is inside a comment), then made
// exact, also across an edit made while the scan was on its way.
TEST(CacheTest, AFarWindowIsGuessedThenMadeExact) {
  registerToy();
  std::vector<std::u32string> lines{U"/* open"};
  for (int i = 0; i < 5000; ++i) lines.push_back(U"a (b) c");
  TextLines text(lines);
  Cache cache("zz-toy", 300);
  cache.Update(text, 4000, 20);
  EXPECT_FALSE(cache.Settled());
  EXPECT_LE(cache.ScannedLines(), 300u + 200u + 20u);
  EXPECT_NE(describe(cache.Line(4005)), describe(SpanList{{0, 7, ClassComment}}));
  cache.Update(text, 4000, 20);
  cache.Update(text, 4000, 20);
  text.Replace(1, 1, {U"*/ a"});  // the comment ends early now
  for (int i = 0; i < 30 && !cache.Settled(); ++i) cache.Update(text, 4000, 20);
  ASSERT_TRUE(cache.Settled());
  expectWindowMatches(cache, text, 4000, 20, "after the edit");
  text.Replace(1, 1, {U"still in it"});
  cache.Update(text, 4000, 20);
  EXPECT_FALSE(cache.Settled());
  for (int i = 0; i < 30 && !cache.Settled(); ++i) cache.Update(text, 4000, 20);
  ASSERT_TRUE(cache.Settled());
  EXPECT_EQ(describe(cache.Line(4005)), describe(SpanList{{0, 7, ClassComment}}));
}

// Random edits of every kind, several at a time between updates, with
// windows anywhere: the asked lines must always be those of a full scan,
// once the cache has settled (at once, or a few lines at a time).
TEST(CacheTest, RandomEditsMatchAFullRescan) {
  registerToy();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::u32string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(randomLine(rng));
    TextLines text(lines);
    Cache cache("zz-toy", seed % 2 == 0 ? Cache::defaultStepLines : 3);
    for (int round = 0; round < 150; ++round) {
      const int edits = 1 + static_cast<int>(rng() % 3);
      std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      for (int e = 0; e < edits; ++e) {
        const int n = text.LineCount();
        const int at = static_cast<int>(rng() % static_cast<unsigned>(n));
        switch (rng() % 5) {
          case 0: {  // type or delete a character
            std::u32string l = text.Lines()[static_cast<std::size_t>(at)];
            const auto col = l.empty() ? 0 : rng() % (l.size() + 1);
            if (rng() % 2 && !l.empty() && col < l.size()) {
              l.erase(col, 1);
            } else {
              l.insert(col, 1, U"(/*\")a"[rng() % 6]);
            }
            text.Replace(at, 1, {l});
            break;
          }
          case 1: {  // insert lines
            std::vector<std::u32string> add;
            for (unsigned k = 0, m = 1 + rng() % 3; k < m; ++k) add.push_back(randomLine(rng));
            text.Replace(at, 0, add);
            break;
          }
          case 2:  // delete lines
            text.Replace(at, 1 + static_cast<int>(rng() % 3), {});
            break;
          case 3:  // split a line, as Enter does
          {
            std::u32string l = text.Lines()[static_cast<std::size_t>(at)];
            const auto col = rng() % (l.size() + 1);
            text.Replace(at, 1, {l.substr(0, col), l.substr(col)});
            break;
          }
          default:  // join two lines
            if (at + 1 < n) {
              text.Replace(
                  at, 2, {text.Lines()[static_cast<std::size_t>(at)] + text.Lines()[static_cast<std::size_t>(at + 1)]});
            }
        }
        what += " edit@" + std::to_string(at);
      }
      const int first = static_cast<int>(rng() % static_cast<unsigned>(text.LineCount() + 5)) - 2;
      const int count = 1 + static_cast<int>(rng() % 25);
      cache.Update(text, first, count);
      for (int step = 0; step < 100 && !cache.Settled(); ++step) cache.Update(text, first, count);
      ASSERT_TRUE(cache.Settled()) << what;
      expectWindowMatches(cache, text, first, count, what);
      if (HasFatalFailure()) return;
    }
  }
}

// A line is coloured up to colourColumns characters: the rest is plain,
// and the next line starts in the state the scan reached at the cut.
TEST(CacheTest, ColoursStopAtTheBoundAndTheNextLineStartsFromTheCut) {
  registerToy();
  const std::u32string filler(colourColumns - 4, U'a');
  struct row {
    const char* what;
    std::u32string line;
    SpanList next;  // the spans of the line after it, "c d"
  };
  const SpanList plainNext{{0, 1, ClassIdentifier}, {2, 3, ClassIdentifier}};
  const SpanList commentNext{{0, 3, ClassComment}};
  const row rows[] = {
      {"comment opened past the cut", filler + U"  x /* y", plainNext},
      {"comment opened before the cut, closed past it", U"/* " + filler + U" */ z", commentNext},
      {"comment closed past the cut", filler + U"(/* */", commentNext},
  };
  for (const row& r : rows) {
    for (const char* language : {"zz-toy", "zz-whole"}) {
      TextLines text(std::vector<std::u32string>{r.line, U"c d"});
      Cache cache(language);
      cache.Update(text, 0, 2);
      const SpanList& first = cache.Line(0);
      ASSERT_FALSE(first.empty()) << r.what;
      EXPECT_LE(first.back().End, static_cast<int>(colourColumns)) << r.what << " in " << language;
      EXPECT_EQ(cache.Line(1), r.next) << r.what << " in " << language;
    }
  }
}

}  // namespace
}  // namespace syntax

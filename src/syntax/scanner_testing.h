#pragma once
// Test helpers shared by the scanners' tests (header only; included by
// *_test.cpp files alone): rendering spans as text, tables of cases,
// sweeps over real files, and randomized edits through a Cache compared
// with a full rescan.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/utf8.h"
#include "syntax/cache.h"
#include "syntax/registry.h"
#include "syntax/scanner.h"
#include "syntax/text_lines.h"

namespace syntax::testing {

using HighlightFunc = std::function<std::vector<SpanList>(std::string_view)>;

// "class:text" for every span of a line, joined by " | ".
inline std::string Render(const std::u32string& line, const SpanList& spans) {
  std::string out;
  for (const auto& s : spans) {
    if (!out.empty()) out += " | ";
    out += std::string(String(s.Class)) + ":";
    if (s.Start >= 0 && s.Start <= s.End && static_cast<std::size_t>(s.End) <= line.size()) {
      out += base::EncodeUTF8(std::u32string_view(line).substr(static_cast<std::size_t>(s.Start),
                                                               static_cast<std::size_t>(s.End - s.Start)));
    } else {
      out += "<out of line>";
    }
  }
  return out;
}

inline std::vector<std::string> RenderText(const HighlightFunc& highlight, std::string_view src) {
  const auto lines = splitLines(src);
  const auto spans = highlight(src);
  EXPECT_EQ(lines.size(), spans.size()) << src;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size() && i < spans.size(); ++i) out.push_back(Render(lines[i], spans[i]));
  return out;
}

struct Case {
  std::string src;
  std::vector<std::string> want;  // one rendering per line
};

inline void RunCases(const HighlightFunc& highlight, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(RenderText(highlight, c.src), c.want) << "source: " << c.src;
}

// Every span non-empty, inside its line, in order and apart from the
// others; one span list per line. Answers the number of spans.
inline std::size_t CheckSpans(const HighlightFunc& highlight, std::string_view text, const std::string& what) {
  const auto lines = splitLines(text);
  const auto spans = highlight(text);
  EXPECT_EQ(lines.size(), spans.size()) << what;
  if (lines.size() != spans.size()) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int end = 0;
    for (const auto& s : spans[i]) {
      if (!(s.Start >= end && s.Start < s.End && s.End <= static_cast<int>(lines[i].size()) &&
            static_cast<int>(s.Class) < classCount)) {
        ADD_FAILURE() << what << ":" << i + 1 << " span " << s << " after column " << end << " in a line of "
                      << lines[i].size();
        return n;
      }
      end = s.End;
    }
    n += spans[i].size();
  }
  return n;
}

// Regular files of at most 2 MB under the roots whose names match one of
// the shell patterns (all files when there are none) and that `want`
// accepts, at most `limit` of them spread over the whole sorted list. The
// roots and patterns are the tests' own fixed texts; find does the walk,
// being far quicker than a sanitized directory iterator.
inline std::vector<std::string> FindFiles(const std::vector<std::string>& roots,
                                          const std::vector<std::string>& patterns, std::size_t limit,
                                          const std::function<bool(const std::string&)>& want = nullptr) {
  std::string cmd = "find";
  for (const auto& r : roots) cmd += " '" + r + "'";
  cmd += " -type f -size -2097153c";
  if (!patterns.empty()) {
    cmd += " \\(";
    for (std::size_t i = 0; i < patterns.size(); ++i) cmd += (i ? " -o -name '" : " -name '") + patterns[i] + "'";
    cmd += " \\)";
  }
  cmd += " -print 2>/dev/null";
  std::vector<std::string> out;
  if (FILE* f = ::popen(cmd.c_str(), "re")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, f)) {
      std::string path(buf);
      if (!path.empty() && path.back() == '\n') path.pop_back();
      if (!want || want(path)) out.push_back(path);
    }
    ::pclose(f);
  }
  std::sort(out.begin(), out.end());
  if (out.size() > limit) {
    std::vector<std::string> picked;
    for (std::size_t i = 0; i < limit; ++i) picked.push_back(out[i * out.size() / limit]);
    out = std::move(picked);
  }
  return out;
}

// Colours every file and checks its spans; the files that could not be
// read are skipped. Answers the number of spans seen.
inline std::size_t Sweep(const HighlightFunc& highlight, const std::vector<std::string>& files) {
  std::size_t spans = 0;
  for (const auto& path : files) {
    const auto text = base::ReadFile(path);
    if (!text) continue;
    spans += CheckSpans(highlight, *text, path);
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("swept %zu files: %zu spans\n", files.size(), spans);
  return spans;
}

inline std::string Describe(const SpanList& spans) {
  std::string out;
  for (const auto& s : spans)
    out += std::to_string(s.Start) + "-" + std::to_string(s.End) + ":" + std::string(String(s.Class)) + " ";
  return out;
}

// The text as a Cache colours it: each line cut at colourColumns.
inline std::string ColouredText(const TextLines& text) {
  std::vector<std::u32string> cut;
  cut.reserve(text.Lines().size());
  for (const auto& l : text.Lines()) cut.push_back(l.substr(0, colourColumns));
  return TextLines(std::move(cut)).Text();
}

// The cache's lines [first, first+count) against `full`, a full rescan of
// the same text.
inline void ExpectCacheMatchesLines(const std::vector<SpanList>& full, const Cache& cache, int lineCount, int first,
                                    int count, const std::string& what) {
  ASSERT_EQ(static_cast<int>(full.size()), lineCount) << what;
  const int end = std::min(first + count, lineCount);
  for (int i = std::max(first, 0); i < end; ++i) {
    ASSERT_EQ(Describe(cache.Line(i)), Describe(full[static_cast<std::size_t>(i)])) << what << " line " << i;
  }
}

inline void ExpectCacheMatches(const HighlightFunc& highlight, const Cache& cache, const TextLines& text, int first,
                               int count, const std::string& what) {
  ExpectCacheMatchesLines(highlight(ColouredText(text)), cache, text.LineCount(), first, count, what);
}

// Random edits of text made of `pieces` (the language's openers, closers and
// other tokens), typed characters from `typed`, inserted and deleted lines:
// after each round the cache gives what a full rescan gives.
inline void RandomEditsMatchAFullRescan(const Language& language, const std::vector<std::u32string>& pieces,
                                        const std::u32string& typed, unsigned seeds = 20, int rounds = 100) {
  const Definition* d = Lookup(language);
  ASSERT_NE(d, nullptr) << language.String();
  ASSERT_TRUE(d->Highlight && d->ScanLine) << language.String();
  const HighlightFunc highlight = d->Highlight;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    auto randomLine = [&] {
      std::u32string line;
      for (unsigned k = 0, n = rng() % 6; k < n; ++k) line += pieces[rng() % pieces.size()];
      return line;
    };
    std::vector<std::u32string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(randomLine());
    TextLines text(lines);
    Cache cache(language);
    for (int round = 0; round < rounds; ++round) {
      std::string what = language.String() + " seed " + std::to_string(seed) + " round " + std::to_string(round);
      for (unsigned e = 0, edits = 1 + rng() % 3; e < edits; ++e) {
        const int at = static_cast<int>(rng() % static_cast<unsigned>(text.LineCount()));
        std::u32string l = text.Lines()[static_cast<std::size_t>(at)];
        const auto col = rng() % (l.size() + 1);
        switch (rng() % 6) {
          case 0:
          case 1:  // type a character, or delete one
            if (rng() % 3 == 0 && col < l.size()) {
              l.erase(col, 1);
            } else {
              l.insert(col, 1, typed[rng() % typed.size()]);
            }
            text.Replace(at, 1, {l});
            break;
          case 2:  // insert a piece
            l.insert(col, pieces[rng() % pieces.size()]);
            text.Replace(at, 1, {l});
            break;
          case 3:
            text.Replace(at, 0, {randomLine(), randomLine()});
            break;
          case 4:
            text.Replace(at, 1 + static_cast<int>(rng() % 4), {});
            break;
          default:  // split a line
            text.Replace(at, 1, {l.substr(0, col), l.substr(col)});
        }
        what += " edit@" + std::to_string(at);
      }
      const int first = static_cast<int>(rng() % static_cast<unsigned>(text.LineCount() + 4)) - 2;
      const int count = 1 + static_cast<int>(rng() % 30);
      cache.Update(text, first, count);
      ExpectCacheMatches(highlight, cache, text, first, count, what);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A real file read through the cache screen by screen, with an edit in the
// middle that opens a block (`opener`), then read again.
inline void RealFileThroughCache(const Language& language, const std::string& path, const std::u32string& opener) {
  const Definition* d = Lookup(language);
  ASSERT_NE(d, nullptr);
  const auto text = base::ReadFile(path);
  ASSERT_TRUE(text.has_value()) << path;
  TextLines lines(*text);
  Cache cache(language);
  auto full = d->Highlight(ColouredText(lines));
  for (int top = 0; top < lines.LineCount(); top += 50) {
    cache.Update(lines, top, 50);
    ExpectCacheMatchesLines(full, cache, lines.LineCount(), top, 50, path + " top " + std::to_string(top));
    if (::testing::Test::HasFatalFailure()) return;
  }
  const int middle = lines.LineCount() / 2;
  lines.Replace(middle, 1, {opener});
  full = d->Highlight(ColouredText(lines));
  for (int top = std::max(0, middle - 10); top < lines.LineCount(); top += 50) {
    cache.Update(lines, top, 50);
    ExpectCacheMatchesLines(full, cache, lines.LineCount(), top, 50, path + " after edit, top " + std::to_string(top));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace syntax::testing

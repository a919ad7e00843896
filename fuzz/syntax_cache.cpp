// Each syntax scanner, the flavour's among them, and the highlight cache
// under random edits: after every edit and every partial update, the lines
// the cache has ready must equal a full rescan of the text, and every span
// must lie inside its line, in order, without overlap.
//
// Input layout: the language (an index into the registry), the number of
// edits, then the text. The edits replace runs of lines with lines of the
// text itself, at places a generator seeded by the text chooses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "check.h"
#include "pythonlang/register.h"
#include "syntax/cache.h"
#include "syntax/registry.h"
#include "syntax/span.h"
#include "syntax/text_lines.h"

namespace {

const std::vector<syntax::Language>& languages() {
  static const std::vector<syntax::Language> all = [] {
    syntax::RegisterBuiltins();
    pythonlang::Register();
    return syntax::Registered();
  }();
  return all;
}

void checkSpans(const syntax::SpanList& spans, std::size_t length) {
  int at = 0;
  for (const auto& s : spans) {
    FUZZ_CHECK(s.Start >= at && s.Start < s.End);
    FUZZ_CHECK(static_cast<std::size_t>(s.End) <= length);
    at = s.End;
  }
}

// A full rescan of exactly these lines: the language's line step from the
// first line down, or its whole-text colouring where it has no line step.
// (Joining the lines to a text and splitting it again is not the same text
// when a line ends in CR.)
std::vector<syntax::SpanList> rescan(const syntax::Language& language, const syntax::TextLines& text) {
  const syntax::Definition* def = syntax::Lookup(language);
  FUZZ_CHECK(def != nullptr);
  if (!def->ScanLine) return syntax::Highlight(language, text.Text());
  std::vector<syntax::SpanList> out;
  syntax::LineState state = 0;
  for (const auto& line : text.Lines()) {
    syntax::SpanList spans;
    state = def->ScanLine(line, state, spans);
    out.push_back(std::move(spans));
  }
  return out;
}

// The cache's ready lines [first, first+count) against a full rescan.
void checkWindow(const syntax::Cache& cache, const syntax::Language& language, const syntax::TextLines& text,
                 int first, int count) {
  const auto want = rescan(language, text);
  const auto& lines = text.Lines();
  FUZZ_CHECK(want.size() == lines.size());
  for (int i = first; i < first + count && i < text.LineCount(); ++i) {
    const auto& got = cache.Line(i);
    checkSpans(got, lines[static_cast<std::size_t>(i)].size());
    FUZZ_CHECK(got == want[static_cast<std::size_t>(i)]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto& langs = languages();
  FUZZ_CHECK(!langs.empty());
  const syntax::Language& language = langs[data[0] % langs.size()];
  const int edits = data[1] % 8;
  const std::string_view src(reinterpret_cast<const char*>(data + 2), size - 2);

  // A whole-text colouring gives one list per line, each inside its line,
  // the same as the line step gives.
  syntax::TextLines text(src);
  const auto whole = syntax::Highlight(language, src);
  FUZZ_CHECK(whole.size() == text.Lines().size());
  for (std::size_t i = 0; i < whole.size(); ++i) checkSpans(whole[i], text.Lines()[i].size());
  FUZZ_CHECK(whole == rescan(language, text));

  // Half the inputs scan a few lines per update, so that windows are
  // first coloured from a guess and then settled over further updates.
  const int step = (data[1] & 8) != 0 ? 1 + (data[1] >> 4) : syntax::Cache::defaultStepLines;
  syntax::Cache cache(language, step);
  const auto update = [&](int first, int count) {
    cache.Update(text, first, count);
    for (int i = 0; !cache.Settled(); ++i) {
      FUZZ_CHECK(i <= text.LineCount() / step + 2);
      cache.Update(text, first, count);
    }
  };
  update(0, text.LineCount());
  checkWindow(cache, language, text, 0, text.LineCount());

  const std::vector<std::u32string> pool = text.Lines();
  std::uint32_t seed = 2166136261u;
  for (const unsigned char c : src) seed = (seed ^ c) * 16777619u;
  auto next = [&](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return bound == 0 ? 0 : static_cast<int>((seed >> 8) % bound);
  };
  for (int e = 0; e < edits; ++e) {
    const int n = text.LineCount();
    const int first = next(static_cast<std::uint32_t>(n + 1));
    const int count = next(4);
    std::vector<std::u32string> lines;
    for (int k = next(4); k > 0; --k) lines.push_back(pool[static_cast<std::size_t>(next(static_cast<std::uint32_t>(pool.size())))]);
    text.Replace(first, count, std::move(lines));
    // Sometimes only a window below the edit is asked for, as a view
    // scrolled down would.
    const int wfirst = next(static_cast<std::uint32_t>(text.LineCount()));
    const int wcount = 1 + next(8);
    update(wfirst, wcount);
    checkWindow(cache, language, text, wfirst, wcount);
  }
  update(0, text.LineCount());
  checkWindow(cache, language, text, 0, text.LineCount());
  return 0;
}

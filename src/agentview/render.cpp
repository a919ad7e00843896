/*
 * Turns conversation entries into display lines and keeps them current while text streams in.
 * Lines runs an entryLines for each entry, which builds the heading itself and hands the text to
 * bodyLines. There, complete lines are rendered once through step, which toggles fences, sends
 * code to codeLine and wraps prose, while the unfinished last line goes through renderTail on a
 * copy of the state. emit numbers blocks within one body, and Lines shifts those numbers to
 * conversation-wide ones. SplitBlocks cuts raw text at the same fences, since both paths ask
 * fenceOf.
 */
#include "agentview/render.h"

#include <algorithm>
#include <optional>

#include "agentview/entry_lines.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/width.h"
#include "syntax/registry.h"
#include "ui/wrap.h"

namespace agentview {

namespace {

struct alias {
  std::string_view word;
  std::string_view language;
};

// A word missing here is looked up under its own name. Entries are in lower case because fenceOf
// lowers the fence word before the search.
constexpr alias fenceAliases[] = {
    {"sh", "bash"},     {"shell", "bash"},    {"zsh", "bash"},      {"console", "bash"},
    {"js", "javascript"}, {"mjs", "javascript"}, {"yml", "yaml"},   {"md", "markdown"},
    {"docker", "dockerfile"}, {"containerfile", "dockerfile"},
};

// A fence line's language; none when the line is no fence.
std::optional<syntax::Language> fenceOf(std::string_view line) {
  // Trimming first lets an indented fence count, while backticks later in a line do not make one.
  // The whole rest of the line is the word, so "python main.py" names nothing; the result is then
  // an empty language, which still toggles the fence, unlike nullopt.
  const std::string_view t = base::TrimSpace(line);
  if (!t.starts_with("```")) return std::nullopt;
  const std::string word = base::ToLowerASCII(base::TrimSpace(t.substr(3)));
  if (word.empty()) return syntax::Language();
  return LanguageNamed(word);
}

std::string indented(std::string_view text) {
  std::string s;
  s.reserve(text.size() + indent);
  s.append(static_cast<std::size_t>(indent), ' ');
  s.append(text);
  return s;
}

// A status other than the three named, the empty one included, reads as waiting.
std::string statusMark(std::string_view status) {
  if (status == "failed") return "✗ failed";
  if (status == "completed") return "✓ done";
  if (status == "in_progress") return "… running";
  return "… waiting";
}

std::string_view planMark(std::string_view status) {
  if (status == "completed") return "[x]";
  if (status == "in_progress") return "[~]";
  return "[ ]";
}

// The bytes of text up to an unfinished UTF-8 sequence at its end.
std::size_t wholeCharacters(std::string_view text) {
  // Looks back over at most three bytes for the lead byte of the last character. For "a" followed
  // by two bytes of a three-byte character, the lead sits at index 1 and needs 3 bytes where 2 are
  // left, so the result is 1.
  std::size_t at = text.size();
  for (int back = 0; back < 3 && at > 0; ++back) {
    const auto b = static_cast<unsigned char>(text[at - 1]);
    if (!base::IsContinuationByte(b)) {
      const std::size_t len = base::RuneLength(b);
      return len > text.size() - (at - 1) ? at - 1 : text.size();
    }
    --at;
  }
  return text.size();
}

Line heading(std::string text, std::string style) { return Line{std::move(text), std::move(style), {}, 0}; }

}  // namespace

syntax::Language LanguageNamed(std::string_view word) {
  std::string name(word);
  for (const alias& a : fenceAliases) {
    // Compares with word, not name, so an alias is followed for one step and its target is never
    // replaced in turn.
    if (a.word == word) name = std::string(a.language);
  }
  if (syntax::Lookup(syntax::Language(name)) != nullptr) return syntax::Language(name);
  return syntax::Language();
}

std::vector<Block> SplitBlocks(std::string_view text) {
  std::vector<Block> out;
  std::string current;
  bool have = false;  // the current list holds a line (maybe empty)
  bool inside = false;
  syntax::Language language;
  auto flush = [&](bool code) {
    // have, not an empty current, decides: a fence closed at once gives no block, but one holding
    // a single blank line gives a block with empty Text.
    if (have) out.push_back(Block{code ? language : syntax::Language(), code, current});
    current.clear();
    have = false;
  };
  std::size_t pos = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', pos);
    const std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (auto fence = fenceOf(line)) {
      if (inside) {
        // Must run before language is cleared, because flush reads it by reference.
        flush(true);
        inside = false;
        language = syntax::Language();
      } else {
        flush(false);
        inside = true;
        language = *fence;
      }
    } else {
      if (have) current += '\n';
      current += line;
      have = true;
    }
    // Tested after the line is handled, so what follows the last newline counts as a line even
    // when empty. An empty text therefore gives one block with empty Text.
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  flush(inside);
  return out;
}

std::string fitCells(std::string_view text, int width) {
  // Without a positive width the text is returned uncut.
  if (width <= 0) return std::string(text);
  return std::string(text.substr(0, base::FitPrefix(text, static_cast<std::size_t>(width))));
}

// ---- the body, line by line ----

void bodyLines::reset(const mode& m, int width) {
  mode_ = m;
  width_ = width;
  valid_ = true;
  text_ = acp::SharedText();
  done_ = 0;
  lines_.clear();
  state_ = state{};
  state_.markPending = m.markFirst;
  tailProse_ = false;
  tailFinal_.clear();
  tail_.clear();
  tailMarks_ = 0;
}

void bodyLines::emit(state& st, Line line, std::vector<Line>& out) const {
  // The number is taken when a line is really put out, so a block that draws nothing uses none.
  // Lines before the first mark keep Region 0.
  if (st.markPending) {
    ++st.marks;
    st.markPending = false;
  }
  line.Region = st.marks;
  out.push_back(std::move(line));
}

void bodyLines::codeLine(state& st, std::string_view line, bool last, std::vector<Line>& out) const {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  syntax::SpanList spans;
  if (st.def != nullptr) {
    std::u32string chars = base::DecodeUTF8(line);
    if (st.def->ScanLine) {
      // The scan state carries constructs such as multi-line strings from line to line, so lines
      // must pass here once and in order, blank ones too. Highlight has no such state and sees
      // this line alone.
      st.scan = st.def->ScanLine(chars, st.scan, spans);
    } else if (st.def->Highlight) {
      auto lists = st.def->Highlight(line);
      if (!lists.empty()) spans = std::move(lists.front());
    }
    // Spans count from the start of the code, but Text begins with the indentation: 0..3 becomes
    // 2..5.
    for (syntax::Span& s : spans) {
      s.Start += indent;
      s.End += indent;
    }
  }
  // A blank code line is held back until another line follows. With two blank lines before the
  // closing fence, the second releases the first and is itself dropped by the fence.
  if (st.emptyCodePending) {
    st.emptyCodePending = false;
    emit(st, Line{indented(""), "", {}, 0}, out);
  }
  if (line.empty()) {
    // The last line of a block is left out when it is empty.
    if (!last) st.emptyCodePending = true;
    return;
  }
  emit(st, Line{indented(line), "", std::move(spans), 0}, out);
}

void bodyLines::step(state& st, std::string_view line, bool last, std::vector<Line>& out) const {
  if (mode_.blocks) {
    if (auto fence = fenceOf(line)) {
      st.emptyCodePending = false;
      st.blockHasLines = false;
      // Drops a mark that no line has used, so an undrawn block does not shift later numbers.
      st.markPending = false;
      st.inFence = !st.inFence;
      st.language = st.inFence ? *fence : syntax::Language();
      st.def = st.language.Empty() ? nullptr : syntax::Lookup(st.language);
      st.scan = 0;
      return;
    }
    if (!st.blockHasLines) {
      st.blockHasLines = true;
      st.markPending = true;
    }
    if (st.inFence) {
      codeLine(st, line, last, out);
      return;
    }
  }
  // Stands after the code branch: code is not wrapped and shows at any width, while prose needs at
  // least one cell beside the indentation.
  if (width_ - indent <= 0) return;
  std::vector<std::string> pieces;
  ui::WrapLine(line, width_ - indent, pieces);
  for (std::string& piece : pieces) emit(st, Line{indented(piece), mode_.style, {}, 0}, out);
}

void bodyLines::Update(const acp::SharedText& text, const mode& m, int width) {
  const std::string_view now = text.View();
  const std::string_view before = text_.View();
  // Kept lines stay valid only if the old text is a prefix of the new one under the same mode and
  // width. Equal data pointers spare comparing the bytes, which would otherwise cost the whole
  // text on each chunk.
  const bool grew = valid_ && m == mode_ && width == width_ && now.size() >= before.size() &&
                    (now.data() == before.data() || now.substr(0, before.size()) == before);
  if (grew && now.size() == before.size()) return;
  if (!grew) reset(m, width);
  text_ = text;
  // The complete lines not rendered yet.
  for (;;) {
    const std::size_t lf = now.find('\n', done_);
    if (lf == std::string_view::npos) break;
    step(state_, now.substr(done_, lf - done_), false, lines_);
    // done_ stays just past the last complete line, so the next call renders only what is new.
    done_ = lf + 1;
  }
  renderTail(now.substr(done_));
}

void bodyLines::renderTail(std::string_view line) {
  tail_.clear();
  // A different done_ means the former tail was completed and rendered into lines_ by step, so its
  // settled pieces would now show twice.
  if (tailProse_ && tailAt_ != done_) {
    tailProse_ = false;
    tailFinal_.clear();
  }
  // Prose, and sure to stay prose as it grows: not inside a fence, and not
  // the beginning of a fence line.
  bool prose = width_ - indent > 0;
  if (prose && mode_.blocks) {
    const std::string_view t = base::TrimSpace(line);
    // With fewer than three bytes the line may still grow into a fence: two backticks need just
    // one more.
    prose = !state_.inFence && t.size() >= 3 && !t.starts_with("```");
  }
  if (!prose) {
    tailProse_ = false;
    tailFinal_.clear();
    // Works on a copy, as the line is rendered again when it grows and state_ must stand at its
    // beginning.
    state st = state_;
    step(st, line, true, tail_);
    tailMarks_ = st.marks;
    return;
  }
  if (!tailProse_) {
    tailProse_ = true;
    tailAt_ = done_;
    tailResume_ = 0;
    // tailState_ moves on with the settled pieces alone; state_ stays put for step to render the
    // line once it is complete.
    tailState_ = state_;
    if (mode_.blocks && !tailState_.blockHasLines) {
      tailState_.blockHasLines = true;
      tailState_.markPending = true;
    }
  }
  // Pieces are settled only within whole characters: a chunk may end
  // inside one.
  const std::string_view whole = line.substr(0, wholeCharacters(line));
  std::vector<std::string> pieces;
  const std::size_t last = ui::WrapFrom(whole, width_ - indent, tailResume_, pieces);
  const bool open = last != std::string_view::npos;
  // The last piece may still take in more words, so it is left open; the ones before it are fixed
  // and kept in tailFinal_ for good while this line grows.
  const std::size_t settled = open ? pieces.size() - 1 : pieces.size();
  for (std::size_t i = 0; i < settled; ++i) emit(tailState_, Line{indented(pieces[i]), mode_.style, {}, 0}, tailFinal_);
  tailResume_ = open ? last : whole.size();
  // The open rest, as the whole line has it now.
  pieces.clear();
  ui::WrapFrom(line, width_ - indent, tailResume_, pieces);
  // The open pieces are replaced on the next call, so a mark they use must not be recorded in
  // tailState_.
  state st = tailState_;
  for (std::string& piece : pieces) emit(st, Line{indented(piece), mode_.style, {}, 0}, tail_);
  tailMarks_ = st.marks;
}

// ---- an entry ----

bool entryLines::headCurrent(const acp::Entry& e, std::string_view agentName, int width) const {
  // Covers all that the heading is built from. A new input to the heading must be compared here
  // and stored in Update, or an outdated heading stays. The plan sizes are compared before
  // std::equal, which would otherwise read past plan_.
  return valid_ && e.Kind == kind_ && width == width_ && e.Speaker == speaker_ && e.Status == status_ &&
         e.Detail == detail_ && agentName == agentName_ && e.Plan.size() == plan_.size() &&
         std::equal(e.Plan.begin(), e.Plan.end(), plan_.begin(), [](const acp::PlanEntry& a, const acp::PlanEntry& b) {
           return a.Content == b.Content && a.Status == b.Status && a.Priority == b.Priority;
         });
}

void entryLines::Update(const acp::Entry& e, std::string_view agentName, int width) {
  if (!headCurrent(e, agentName, width)) {
    valid_ = true;
    kind_ = e.Kind;
    speaker_ = e.Speaker;
    status_ = e.Status;
    detail_ = e.Detail;
    agentName_ = std::string(agentName);
    plan_ = e.Plan;
    width_ = width;
    head_.clear();
    switch (e.Kind) {
      case acp::EntryUser:
        head_.push_back(heading("‣ " + (e.Speaker.empty() ? std::string("You") : e.Speaker), "syntax.keyword"));
        break;
      case acp::EntryAgent:
        head_.push_back(heading("‣ " + (e.Speaker.empty() ? std::string(agentName) : e.Speaker), "syntax.keyword"));
        break;
      case acp::EntryThought:
        head_.push_back(heading("‣ thinking", "syntax.comment"));
        break;
      case acp::EntryTool: {
        std::string h = "‣ " + (e.Speaker.empty() ? std::string("tool") : e.Speaker);
        if (!e.Detail.empty()) h += "  " + e.Detail;
        h += "  " + statusMark(e.Status);
        // Cut rather than wrapped, so the heading stays one line; a long Detail can push the
        // status mark out of view.
        head_.push_back(heading(fitCells(h, width), e.Failed() ? "diagnostic.error" : "syntax.type"));
        break;
      }
      case acp::EntryPlan:
        head_.push_back(heading("‣ plan", "syntax.keyword"));
        for (const acp::PlanEntry& p : e.Plan) {
          std::string l = indented(std::string(planMark(p.Status)) + " " + acp::oneLine(p.Content));
          head_.push_back(heading(fitCells(l, width), "syntax.comment"));
        }
        break;
      case acp::EntryNotice:
        break;
    }
  }
  bodyLines::mode m;
  hasBody_ = e.Kind != acp::EntryPlan;
  switch (e.Kind) {
    case acp::EntryAgent:
      m.blocks = true;
      break;
    case acp::EntryThought:
      m.style = "syntax.comment";
      break;
    case acp::EntryTool:
      m.style = "syntax.comment";
      m.markFirst = true;
      break;
    case acp::EntryNotice:
      m.style = "diagnostic.error";
      break;
    default:
      break;
  }
  // Called even when the heading is current, since text can grow alone; bodyLines finds out itself
  // what changed.
  if (hasBody_) body_.Update(e.Text, m, width);
}

std::vector<Line> Lines(const std::vector<acp::Entry>& entries, std::string_view agentName, int width) {
  std::vector<Line> out;
  int counter = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // The blank line takes a number of its own, so it is not copied with either neighbour.
    if (k > 0) out.push_back(Line{"", "", {}, ++counter});
    entryLines el;
    el.Update(entries[k], agentName, width);
    // Fixed before the loop, as local numbers restart with each entry: after an entry of one block
    // and a blank line, base is 2 and the next entry starts at 3.
    const int base = counter;
    for (int i = 0; i < el.Count(); ++i) {
      Line l = el.At(i);
      l.Region = base + el.LocalRegion(i);
      out.push_back(std::move(l));
    }
    counter += el.Blocks();
  }
  return out;
}

}  // namespace agentview

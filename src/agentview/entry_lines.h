#pragma once
// The display lines of one conversation entry, kept between frames: the
// heading lines are made again only when what they show changed, and the
// body (the entry's text) is rendered line by line, so a text that only
// grew is rendered on from its last complete line. Rendering from nothing
// and rendering on give the same lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "acp/transcript.h"
#include "agentview/render.h"
#include "syntax/registry.h"

namespace agentview {

// The body of an entry: its text as prose in one style, or as an agent
// reply cut at code fences.
class bodyLines {
 public:
  struct mode {
    bool blocks = false;     // cut at fences (agent replies)
    std::string style;       // the prose style
    bool markFirst = false;  // the body starts a block of its own
    friend bool operator==(const mode&, const mode&) = default;
  };

  // Brings the lines up to date with text.
  void Update(const acp::SharedText& text, const mode& m, int width);
  int Count() const { return static_cast<int>(lines_.size() + tailFinal_.size() + tail_.size()); }
  const Line& At(int i) const {
    auto k = static_cast<std::size_t>(i);
    if (k < lines_.size()) return lines_[k];
    k -= lines_.size();
    if (k < tailFinal_.size()) return tailFinal_[k];
    return tail_[k - tailFinal_.size()];
  }
  // Block starts among the lines (each line's Region counts those up to it).
  int Marks() const { return tailMarks_; }

 private:
  struct state {
    bool inFence = false;
    syntax::Language language;
    const syntax::Definition* def = nullptr;
    syntax::LineState scan = 0;
    bool blockHasLines = false;
    bool markPending = false;
    bool emptyCodePending = false;  // an empty code line, dropped when it ends its block
    int marks = 0;
  };
  void reset(const mode& m, int width);
  void step(state& st, std::string_view line, bool last, std::vector<Line>& out) const;
  void emit(state& st, Line line, std::vector<Line>& out) const;
  void codeLine(state& st, std::string_view line, bool last, std::vector<Line>& out) const;
  void renderTail(std::string_view line);

  mode mode_;
  int width_ = -1;
  bool valid_ = false;
  acp::SharedText text_;  // the text rendered (its bytes stay readable while kept)
  std::size_t done_ = 0;  // bytes of complete lines rendered into lines_
  std::vector<Line> lines_;
  state state_;
  // The last line, after done_: a prose line is wrapped on from where its
  // pieces stopped changing (tailFinal_, with the state after them), so a
  // long line streaming in is not wrapped again from its start each frame.
  std::size_t tailAt_ = 0;      // where the tail line began when tailFinal_ was made
  bool tailProse_ = false;      // tailFinal_, tailState_ and tailResume_ hold
  std::size_t tailResume_ = 0;  // the byte of the tail line where wrapping goes on
  state tailState_;
  std::vector<Line> tailFinal_;
  std::vector<Line> tail_;  // the rest of the tail, made again each update
  int tailMarks_ = 0;
};

class entryLines {
 public:
  void Update(const acp::Entry& e, std::string_view agentName, int width);
  int Count() const { return static_cast<int>(head_.size()) + (hasBody_ ? body_.Count() : 0); }
  // Line i; its Region counts the block starts up to and including it.
  const Line& At(int i) const {
    return i < static_cast<int>(head_.size()) ? head_[static_cast<std::size_t>(i)]
                                              : body_.At(i - static_cast<int>(head_.size()));
  }
  // The blocks the entry's lines make (1 and one for every block start).
  int Blocks() const { return 1 + (hasBody_ ? body_.Marks() : 0); }
  // The entry's own Region numbering of line i, from 1.
  int LocalRegion(int i) const { return 1 + At(i).Region; }

 private:
  bool headCurrent(const acp::Entry& e, std::string_view agentName, int width) const;

  bool valid_ = false;
  acp::EntryKind kind_ = acp::EntryUser;
  std::string speaker_, status_, detail_, agentName_;
  std::vector<acp::PlanEntry> plan_;
  int width_ = -1;
  std::vector<Line> head_;
  bool hasBody_ = false;
  bodyLines body_;
};

// Cuts a text to its longest prefix that fits in width cells; a width of 0
// or less leaves it whole.
std::string fitCells(std::string_view text, int width);

}  // namespace agentview

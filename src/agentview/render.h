#pragma once
// Rendering turns a conversation's entries into display lines for a width
// in cells: a heading per entry, prose wrapped at word boundaries, fenced
// code in the agent's replies coloured through the syntax registry, tool
// calls with a status mark, the plan as a check list, and a block number on
// every line telling which lines are copied together. It is pure: entries
// and a width in, lines out. Widths and cuts count display cells.

#include <string>
#include <string_view>
#include <vector>

#include "acp/transcript.h"
#include "syntax/span.h"

namespace agentview {

// The indentation of every body line.
inline constexpr int indent = 2;

// One display line.
struct Line {
  std::string Text;         // the whole line as drawn, indentation included (UTF-8)
  std::string Style;        // a theme key for the whole line, or empty for the body style
  syntax::SpanList Spans;   // in character columns of Text; when present they colour the line
  int Region = 0;           // the block the line belongs to (see Lines)

  friend bool operator==(const Line&, const Line&) = default;
};

// A piece of agent text cut at code fences.
struct Block {
  syntax::Language Language;  // empty for plain text
  bool Code = false;          // the piece stood inside a fence
  std::string Text;

  friend bool operator==(const Block&, const Block&) = default;
};

// The whole conversation at a width (the view passes its width less 3). Every
// line's Region is its block's number, counting from 1: each entry's heading
// group, each prose or code block and each tool output is a block, and so is
// the blank line between two entries.
std::vector<Line> Lines(const std::vector<acp::Entry>& entries, std::string_view agentName, int width);
std::vector<Block> SplitBlocks(std::string_view text);

// The language a fence word names through the alias table and the registry,
// or the empty language.
syntax::Language LanguageNamed(std::string_view word);

}  // namespace agentview

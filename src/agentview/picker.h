#pragma once
// The pickers' choices, folded-paste tokens and the picker's state inside
// the agent view.

#include <string>
#include <string_view>
#include <vector>

#include "acp/prompt.h"
#include "acp/transcript.h"
#include "ui/choice_list.h"

namespace agentview {

inline constexpr char32_t commandRune = U'/';
inline constexpr char32_t mentionRune = U'@';
// The most file choices offered.
inline constexpr int pickerMaxChoices = 200;
// The most characters a paste may have to be typed in unchanged.
inline constexpr int pasteInlineLimit = 200;

// One picker row.
struct Choice {
  std::string Label;   // shown
  std::string Detail;  // shown after the label
  std::string Hint;    // shown in angle brackets
  std::string Insert;  // what taking the choice puts into the input

  friend bool operator==(const Choice&, const Choice&) = default;
};

// The agent's commands whose names begin with prefix (case ignored), in the
// agent's order.
std::vector<Choice> CommandChoices(const std::vector<acp::Command>& commands, std::string_view prefix);
// The files whose names contain prefix (case ignored): those whose base
// name begins with it first; at most pickerMaxChoices.
std::vector<Choice> FileChoices(const std::vector<acp::Mention>& files, std::string_view prefix);

// FileChoices over names already lower-cased (lowered[i] for files[i]).
std::vector<Choice> fileChoices(const std::vector<acp::Mention>& files, const std::vector<std::string>& lowered,
                                std::string_view prefix);

// The token that stands for a folded paste: "[Pasted #N · L lines · C chars]".
std::string pasteToken(int number, std::string_view text);

// Where a paste token stands in one input line (character columns).
struct tokenSpan {
  int start = 0;
  int end = 0;
  friend bool operator==(const tokenSpan&, const tokenSpan&) = default;
};

// The picker's state inside the view.
struct pickerState {
  ui::ChoiceList list;           // the highlighted choice and the first shown
  std::u32string typed;          // the word the choices were made for
  bool dismissed = false;        // Esc closed the picker
  bool haveFiles = false;        // files holds the list fetched for the "@" word at wordLine, wordStart
  std::vector<acp::Mention> files;
  std::vector<std::string> lowered;  // the files' names in lower case
  int wordLine = -1;
  int wordStart = -1;
};

}  // namespace agentview

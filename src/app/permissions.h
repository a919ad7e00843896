#pragma once
// The permission queue: the questions agents ask before some tool calls,
// held until the main loop shows them, one at a time, in a dialog. Agent
// sessions add questions on their reader tasks; the loop takes, shows and
// answers them. Each question remembers the agent window it came from, so
// that cancelling that agent's turn or closing its window withdraws its
// questions and no other agent's.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "acp/permission.h"
#include "ui/dialog.h"
#include "ui/rect.h"

namespace app {

inline constexpr int buttonGap = 2;  // blank columns between two buttons
inline constexpr int permissionMinWidth = 48;
inline constexpr std::string_view defaultPermissionTitle = "The agent wants to act";

// One question and the agent that asks it.
struct question {
  std::uint64_t agent = 0;  // the asking agent window's number
  std::string agentName;    // its configured name
  acp::Permission permission;
};

class PermissionQueue {
 public:
  explicit PermissionQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // On any task: queues a question and wakes the loop; a question of an
  // agent whose questions were dropped (its window closed) is answered
  // "cancelled" at once.
  void Add(question q);
  // --- on the loop ---
  // The oldest waiting question when none is showing; it is then the one
  // showing until Done. Null when there is none or one is showing.
  const question* Take();
  // The question showing (null when none) and the dialog it is shown on
  // (null until Show).
  const question* Showing() const { return showing_ ? &*showing_ : nullptr; }
  void Show(const ui::Dialog* dialog) { dialog_ = dialog; }
  const ui::Dialog* ShownOn() const { return dialog_; }
  void Done();

  // --- on any task ---
  // Answers every waiting question of that agent "cancelled"; true when its
  // question is the one showing.
  bool Drop(std::uint64_t agent);
  // The agent's window is gone: its waiting questions, and any it asks
  // from now on, are answered "cancelled".
  void Forget(std::uint64_t agent);
  // Answers every waiting question "cancelled" (the exit).
  void DropAll();
  std::size_t Waiting() const;

 private:
  mutable std::mutex mu_;  // guards the fields below
  std::deque<question> waiting_;
  std::set<std::uint64_t> dropped_;  // agents forgotten: their questions go unasked
  // Set and cleared under mu_ by the loop, which alone reads its
  // permission; Drop reads its agent.
  std::optional<question> showing_;
  const ui::Dialog* dialog_ = nullptr;  // the loop's alone
  std::function<void()> wake_;
};

// The question's dialog, centred on screen. Pressing an option's button
// writes its id into chosen. Enter never approves by accident: the focus
// and the default button start on the option that rejects once; without
// one, Enter does nothing until the user has moved the focus.
std::unique_ptr<ui::Dialog> permissionDialog(const question& q, std::shared_ptr<std::string> chosen,
                                             const ui::Rect& screen);
// Gives the answer of a dialog that closed with chosen (empty: dismissed).
void answerPermission(const acp::Permission& p, const std::string& chosen);

// Layout.
int permissionWidth(const acp::Permission& p, int screenWidth);
std::vector<std::string> permissionLines(const acp::Permission& p, int width);
int buttonsWidth(const acp::Permission& p);
int buttonX(const acp::Permission& p, int index, int width);
// text cut to at most max display cells, the last one "…" when it was
// longer; unchanged when max <= 0.
std::string trimTo(const std::string& text, int max);

}  // namespace app

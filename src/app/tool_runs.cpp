#include "app/tool_runs.h"

#include <algorithm>
#include <cassert>

#include "app/dialogs.h"
#include "app/terminals.h"
#include "base/path.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/width.h"
#include "ui/painter.h"

namespace app {

namespace {

// Tool output is laid out like an editing view's text.
constexpr int outputTabWidth = 8;

}  // namespace

std::set<char32_t> takenHotKeys(const std::vector<ui::Menu>& menus) {
  std::set<char32_t> taken;
  for (const ui::Menu& m : menus) {
    const ui::SplitLabel s = ui::SplitHotKey(m.Label);
    if (s.Index >= 0) taken.insert(s.Key);
  }
  return taken;
}

std::string outputLine(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size() + outputTabWidth);
  int col = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    const char32_t c = base::DecodeRune(line, pos);
    const int next = base::NextDisplayColumn(col, c, outputTabWidth);
    if (c == U'\t') {
      out.append(static_cast<std::size_t>(next - col), ' ');
    } else {
      out.append(line.substr(start, pos - start));  // the bytes themselves, undecodable ones too
    }
    col = next;
  }
  return out;
}

std::string droppedLine(std::int64_t dropped) { return "… " + std::to_string(dropped) + " earlier lines dropped …"; }

std::map<std::string, std::string> ToolRuns::Values(const std::string& tool) const {
  const auto it = values_.find(tool);
  return it == values_.end() ? std::map<std::string, std::string>{} : it->second;
}

void ToolRuns::Remember(const std::string& tool, std::map<std::string, std::string> values) {
  values_[tool] = std::move(values);
}

base::Expected<std::unique_ptr<ui::Dialog>> ToolRuns::StartCaptured(const std::string& command,
                                                                     const std::string& dir, bool toEditor,
                                                                     const ui::Rect& screen) {
  // The output dialog is modal: nothing can start another run while it is
  // open.
  assert(!run_);
  auto run = tools::Start(command, dir, [this] { host_.Wake(); });
  if (!run) return base::Fail(run.error());
  auto [dialog, list] = NewOutputDialog(command + " — running", {}, screen);
  run_ = std::move(*run);
  dialog_ = dialog.get();
  list_ = list;
  toEditor_ = toEditor;
  shown_ = 0;
  dropped_ = 0;
  ended_ = false;
  return std::move(dialog);
}

void ToolRuns::Refresh() {
  // Runs stopped earlier go once their readers have ended.
  std::erase_if(retired_, [](const std::unique_ptr<tools::Run>& r) { return r->Done().first; });
  if (!run_ || ended_) return;
  tools::Tail t = run_->LinesFrom(shown_);
  if (t.Total != shown_ || t.Dropped != dropped_) {
    // The list holds the header (once lines were dropped) and the lines
    // numbered dropped_ to shown_; it comes to hold the lines the run keeps
    // now. The lines let go leave its front, the last of them making room
    // for the header when one is wanted, so that the items that stay keep
    // their places.
    const std::int64_t header = t.Dropped > 0 ? 1 : 0;
    const std::int64_t count = static_cast<std::int64_t>(list_->Items().size());
    const std::int64_t stay = std::max<std::int64_t>(shown_ - std::max(dropped_, t.Dropped), 0);
    const bool following = list_->Selected() >= count - 1;
    std::vector<std::string> more;
    more.reserve(static_cast<std::size_t>(header) + t.Lines.size());
    if (count == 0 && header != 0) more.push_back(droppedLine(t.Dropped));
    for (const std::string& line : t.Lines) more.push_back(outputLine(line));
    if (count == 0) {
      list_->SetItems(std::move(more));
    } else {
      // Here count - stay is at least 1 whenever a header is wanted.
      list_->Splice(static_cast<std::size_t>(count - stay - header), std::move(more));
      if (header != 0) list_->SetItem(0, droppedLine(t.Dropped));
    }
    if (following) list_->Select(static_cast<int>(list_->Items().size()) - 1);
    shown_ = t.Total;
    dropped_ = t.Dropped;
  }
  if (!t.Finished) return;
  // Lines read together with the end are all there will be.
  ended_ = true;
  if (t.Total == 0) list_->SetItems({"(no output)"});
  const std::string& command = run_->Command();
  dialog_->SetTitle(t.Exit == 0 ? command + " — ok" : command + " — exit " + std::to_string(t.Exit));
  MarkRan();
}

ToolRuns::Finished ToolRuns::Finish() {
  Finished f;
  if (!run_) return f;
  f.run = std::move(run_);
  f.toEditor = toEditor_;
  dialog_ = nullptr;
  list_ = nullptr;
  f.run->Stop();
  MarkRan();
  return f;
}

void ToolRuns::Retire(std::unique_ptr<tools::Run> run) {
  if (run) retired_.push_back(std::move(run));
}

void ToolRuns::Run(const tools::Tool& tool) {
  const std::vector<tools::Placeholder> placeholders = tool.Placeholders();
  if (placeholders.empty()) {
    runFilled(tool, tool.Command);
    return;
  }
  askForParameters(tool, placeholders);
}

void ToolRuns::askForParameters(const tools::Tool& tool, const std::vector<tools::Placeholder>& placeholders) {
  const std::string title = ui::PlainLabel(tool.Name);
  const ui::Rect screen = host_.ScreenRect();
  const int fits = MaxParameterFields(screen.H);
  const int wanted = static_cast<int>(placeholders.size());
  if (wanted > fits) {
    host_.ShowMessage(title_, base::Sprintf("%s asks for %d values, and only %d fit on a screen this tall.\n\n"
                                            "Make the terminal taller, or split the command into two tools.",
                                            {title, wanted, fits}));
    return;
  }
  std::vector<std::string> labels;
  for (const tools::Placeholder& p : placeholders) labels.push_back(p.Label);
  auto params = std::make_shared<ParametersDialog>(NewParametersDialog(title, labels, Values(tool.Name), screen));
  // The fields live in the dialog, which the modal stack keeps until the
  // close action has read them.
  host_.PushModal(std::move(params->dialog), [this, params, tool](ui::Result r) {
    if (r != ui::ResultOK) return;
    std::map<std::string, std::string> values = params->Values();
    Remember(tool.Name, values);
    runFilled(tool, tool.Fill(values));
  });
}

void ToolRuns::runFilled(const tools::Tool& tool, const std::string& command) {
  auto wd = base::WorkingDir();
  if (!wd) {
    host_.ShowMessage(title_, std::string(noWorkingDirText) + wd.error().Message());
    return;
  }
  if (tool.Where() == tools::OutputTerminal) {
    runInTerminal(command, *wd);
    return;
  }
  runCaptured(tool, command, *wd);
}

void ToolRuns::runInTerminal(const std::string& command, const std::string& directory) {
  terminal::ViewOptions o = CommandTerminal(command, directory);
  // Called on the terminal's refresher task: it only marks and wakes the loop.
  o.OnExit = [this] {
    MarkRan();
    host_.Wake();
  };
  // A terminal that cannot start has been reported already.
  if (!host_.OpenTerminal(std::move(o))) return;
  host_.Message("Running " + command);
}

void ToolRuns::runCaptured(const tools::Tool& tool, const std::string& command, const std::string& directory) {
  auto dialog = StartCaptured(command, directory, tool.Where() == tools::OutputEditor, host_.ScreenRect());
  if (!dialog) {
    host_.ShowMessage(title_, dialog.error().Message());
    return;
  }
  host_.PushModal(std::move(*dialog), [this](ui::Result) { closed(); });
}

void ToolRuns::closed() {
  Finished f = Finish();
  if (!f.run) return;
  if (f.toEditor) host_.OpenText(f.run->Command(), base::JoinLines(f.run->Lines()));
  Retire(std::move(f.run));
}

void ToolRuns::ReloadAfterRuns() {
  // Taken and cleared at once: a run that ends during the reload marks
  // again and is seen on the next pass.
  if (TakeRan()) {
    const auto [reloaded, skipped] = host_.ReloadFiles();
    std::string text;
    if (skipped > 0) {
      text = (reloaded > 0 ? "Reloaded " + base::Plural(reloaded, "file") : std::string("Command finished")) + "; " +
             base::Plural(skipped, "file") + " with unsaved changes left alone";
    } else if (reloaded > 0) {
      text = "Reloaded " + base::Plural(reloaded, "file");
    }
    // The look on closing the dialog finds nothing new to reload: what the
    // run's end reloaded is still the news.
    if (!text.empty() && (said_.empty() || reloaded > 0)) said_ = std::move(text);
  }
  // Said once the output dialog has closed: the key that closes it would
  // clear the message at once.
  if (Running() || said_.empty()) return;
  host_.Message(said_);
  said_.clear();
}

}  // namespace app

#pragma once
// CodeFeatures is the language server's side of the application: it owns
// the link to the server and tells it which documents are open and how
// they change, asks it for completions, descriptions, locations and
// symbols at the cursor, and shows what comes back: the completion pop-up,
// the choice lists, the Problems list, the marks in the editing windows and
// the status text. Only files of the flavour's own language go to the
// server; a feature the server does not offer is said to be so rather than
// asked for. Questions go to the link's own tasks and their answers come
// back as events of the loop, so typing goes on meanwhile; an answer about
// the cursor acts only while its window is on top with the text and the
// cursor as they were when it was asked, so that it never moves the cursor
// from under the typing nor opens a box that takes the keys typed next.
// It reaches the rest of the application only through a LanguageHost.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/completion.h"
#include "app/host.h"
#include "base/context.h"
#include "buffer/buffer.h"
#include "editor/view.h"
#include "lsp/link.h"
#include "lsp/protocol.h"
#include "profile/profile.h"
#include "theme/theme.h"
#include "tty/event.h"
#include "ui/desktop.h"
#include "ui/dialog.h"
#include "ui/painter.h"
#include "ui/rect.h"

namespace app {

// Hover text for a message box: fence lines left out, surrounding white
// space removed.
std::string trimHover(const std::string& text);

// The gutter mark of a server severity; no severity counts as an error.
editor::Severity markSeverity(int severity);
// The marks of a file's diagnostics: each start line gets its highest mark.
editor::Marks marksFor(const std::vector<lsp::Diagnostic>& diagnostics);
// Seven characters naming a severity in the Problems list.
std::string severityTag(int severity);
std::string problemLabel(const lsp::FileDiagnostic& d);
std::string outlineLabel(const lsp::PlacedSymbol& s);
std::string projectLabel(const lsp::PlacedSymbol& s);
// What a language feature is called in the Code menu, without its marks.
std::string featureName(lsp::Feature f);
// A file's lines are read from disk for location labels only up to this
// size; a location in a larger file is labelled with name and line alone.
inline constexpr std::int64_t linesOfLimit = std::int64_t{16} << 20;

// What the language features need of the application beyond every
// helper's share.
class LanguageHost : public virtual Host {
 public:
  // Whether w is still on the desktop and on top, with no dialog open.
  virtual bool OnTop(const ui::Window* w) const = 0;
  virtual bool DialogOpen() const = 0;
  // The editing view a window shows, or null for any other window.
  virtual editor::View* ViewOf(const ui::Window* w) const = 0;
  // The editing views of the desktop's windows, bottom first.
  virtual std::vector<editor::View*> Views() const = 0;
  // The editing view of the window that shows path, or null.
  virtual const editor::View* ViewFor(const std::string& path) const = 0;
  // The key of the file v's window holds (its document's), which the server
  // knows it by; empty for an untitled window.
  virtual std::string KeyOf(const editor::View& v) const = 0;
  // Puts the cursor at place, opening its file when it is not open.
  virtual void JumpTo(const lsp::Place& place) = 0;
};

class CodeFeatures {
 public:
  CodeFeatures(LanguageHost& host, const profile::Profile& profile);
  CodeFeatures(const CodeFeatures&) = delete;
  CodeFeatures& operator=(const CodeFeatures&) = delete;

  lsp::Link& Link() { return *link_; }
  const lsp::Link& Link() const { return *link_; }
  void Start(const base::Context& ctx, const std::string& root) { link_->StartTask(ctx, root); }

  // Whether a file goes to the language server: the flavour's own language.
  bool ForServer(const std::string& path) const;
  // Whether the server offers f (all features until it has said).
  bool Offers(lsp::Feature f) const { return link_->Offers(f); }
  // Whether a command at the cursor can be asked for f: a file for the
  // server on top, and f offered.
  bool Available(lsp::Feature f) const;
  // The status text after the cursor position of a window showing the file
  // of key: its first error, or else the link's status.
  std::string StatusText(const std::string& key) const;

  // --- the documents the server is told about, by their keys (their final
  // paths), b holding the text ---
  void Opened(const std::string& key, const buffer::Buffer& b);
  void Changed(const std::string& key, const buffer::Buffer& b);
  // b has just been saved, under the name it now has.
  void Saved(const std::string& key, const buffer::Buffer& b, bool created);
  void Closed(const std::string& key);

  // --- the loop's chores ---
  // Runs the answers that came.
  void Deliver() { link_->Deliver(); }
  // Tells a server that has just become ready about the files already open.
  void AnnounceOpenDocuments();
  // Rebuilt from scratch each pass, so the marks follow every publication
  // and every closed file without bookkeeping of their own.
  void RefreshMarks();

  // --- completion ---
  void RequestCompletion();
  // After a key or change: a question whose word is left is dropped, and
  // the pop-up follows the word before the cursor, or hides once the cursor
  // has left the word it was shown for.
  void RefreshCompletionPrefix();
  void DropCompletionAsk();
  void DropStaleCompletionAsk();
  // The pop-up: drawn on top of everything, offered every key and mouse
  // event first while it is shown.
  void HidePopup() { popup_.Hide(); }
  void DrawPopup(ui::Painter& p, const theme::Theme& th);
  bool PopupKey(const tty::KeyEvent& ev) { return popup_.HandleKey(ev); }
  bool PopupMouse(const tty::MouseEvent& ev) { return popup_.HandleMouse(ev); }

  // --- the Code menu's commands ---
  // False when no file for the server is on top, so nothing was asked.
  bool DescribeSymbol();
  void GoToDefinition();
  void GoToTypeDefinition();
  void FindImplementations();
  void FindReferences();
  void SymbolInFile();
  void SymbolInProject();
  void ShowProblems();
  void ShowLanguageStatus();

 private:
  // The active editing window's view when it shows a file for the server.
  editor::View* serverView() const;
  // Whether the server offers the feature; says so when it does not.
  bool offered(lsp::Feature f);
  lsp::Spot spotOf(const editor::View& v) const;
  // Where a question about the cursor of the window on top was asked: the
  // window, its buffer's revision and the cursor.
  struct askedAt {
    const ui::Window* window = nullptr;
    std::uint64_t revision = 0;
    buffer::Position cursor;
  };
  askedAt here(const editor::View& v) const;
  // Whether an answer to the question asked at `at` may act: the window is
  // on top, and neither its text nor its cursor has changed since.
  bool stillAt(const askedAt& at) const;
  // The text of an error answer: the link's status while no server is
  // ready, else what failed after what.
  std::string failure(const base::Error& err, const std::string& what) const;

  // A completion asked for: the window, the line and the column where the
  // word being completed starts.
  struct completionAsk {
    std::uint64_t id = 0;
    const ui::Window* window = nullptr;
    int line = 0;
    int wordStart = 0;
  };
  // Whether the cursor is still in the word the question was asked in: on
  // its line, not before its start, with only name characters between.
  bool inAskedWord(const completionAsk& ask) const;
  void completionAnswered(std::uint64_t id, base::Expected<std::vector<lsp::CompletionItem>> items);
  std::string noCompletionsReason(const std::string& key) const;
  void acceptCompletion(const lsp::CompletionItem& item);

  using locationQuestion = void (lsp::Link::*)(const lsp::Spot&, lsp::Link::Answer<std::vector<lsp::Place>>);
  void askForLocations(const std::string& title, lsp::Feature f, locationQuestion question);
  void showLocations(const std::string& title, const base::Expected<std::vector<lsp::Place>>& answer);
  std::vector<std::string> locationLabels(const std::vector<lsp::Place>& places) const;
  std::vector<std::string> linesOf(const std::string& path) const;
  void showSymbols(const std::string& title, const base::Expected<std::vector<lsp::PlacedSymbol>>& answer,
                   const std::function<std::string(const lsp::PlacedSymbol&)>& label);
  // Offers places in a choice list and jumps to the one chosen.
  void choosePlace(const std::string& title, std::vector<std::string> rows, std::vector<lsp::Place> places);
  std::string noProblemsMessage() const;
  std::vector<std::string> languageReport() const;
  std::vector<std::string> currentFileReport() const;

  LanguageHost& host_;
  std::string language_;  // the flavour's language, as the registry names it
  std::unique_ptr<lsp::Link> link_;
  CompletionBox popup_;
  completionAsk shownFor_;            // the question popup_ shows the answer to
  std::optional<completionAsk> ask_;  // the question not answered yet
  std::uint64_t asks_ = 0;
  bool announced_ = false;  // the open files went to the server once it was ready
};

}  // namespace app

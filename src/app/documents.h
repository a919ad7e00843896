#pragma once
// The documents: the editing windows, each an editing view over one buffer,
// and all that happens to them as files. This helper opens a file into a new
// window (or raises the window it is open in), keeps each window's title,
// follows every change (the language server told, autosave's time moved),
// saves (F2, Save as, and autosave's quiet saves, all through one path with
// the same checks), reloads a file changed on disk or by a tool (one path
// for both), and closes a window with the question about unsaved changes,
// which the exit asks too. Each window's Document (document.h) is kept here
// and only here: a document is known by its key, the final path resolved
// when it was opened or saved under a name, and the watcher and the language
// server are given that key and resolve nothing again. When a link along
// its path is pointed elsewhere, the key follows the path to the file it
// names now, at the reload or at the save that meets it. Whatever changes a
// document's text from outside its view (a reload, a paste, an agent's
// write) goes through the view.
//
// Everything here runs on the main loop. It reaches the rest of the
// application only through a DocumentsHost; the watcher is the App's, which
// starts it with the loop and watches the tools file with it too.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/autosave.h"
#include "app/document.h"
#include "app/file_watch.h"
#include "app/host.h"
#include "app/read_progress.h"
#include "base/probe.h"
#include "base/timer.h"
#include "buffer/buffer.h"
#include "editor/clipboard.h"
#include "editor/view.h"
#include "profile/profile.h"
#include "ui/desktop.h"

namespace app {

// An editing window's title: the file's name, or "Untitled"; " *" after it
// while the buffer is modified.
std::string windowTitle(const buffer::Buffer& b);
// The editing view a window shows, or null for any other window.
editor::View* editorViewOf(const ui::Window* w);

// What the documents need of the application beyond every helper's share.
class DocumentsHost : public virtual Host {
 public:
  // The desktop's windows, bottom first.
  virtual std::vector<ui::Window*> Windows() const = 0;
  // Raises a window of the desktop; false when it is not there.
  virtual bool Focus(ui::Window* w) = 0;
  // The language server's share of a document's life, by its key (empty
  // for an untitled window): opened, changed, saved under the name it now
  // has (created: the save made the file), and closed.
  virtual void Opened(const std::string& key, const buffer::Buffer& b) = 0;
  virtual void Changed(const std::string& key, const buffer::Buffer& b) = 0;
  virtual void Saved(const std::string& key, const buffer::Buffer& b, bool created) = 0;
  virtual void Closed(const std::string& key) = 0;
  // Completion asked for in an editing view (Ctrl+Space, a typed full stop).
  virtual void RequestCompletion() = 0;
  // After a save: the project tree shows the folders as they are now.
  virtual void RefreshTree() = 0;
  // After b, the file of key, was saved or reloaded (how: "Saved",
  // "Reloaded"): when it holds the project settings, they take effect.
  virtual void Reapply(const std::string& key, const buffer::Buffer& b, const std::string& how) = 0;
  // A read of the file at path about to begin, watched (its progress
  // shown, Esc to stop it) until what is given goes.
  virtual ReadWatch WatchRead(const std::string& path) = 0;
};

class Documents {
 public:
  using Duration = autosave::Duration;

  // watch is the App's watcher, which this helper tells the open files.
  Documents(DocumentsHost& host, const profile::Profile& profile, editor::Clipboard& clipboard, FileWatcher& watch);
  Documents(const Documents&) = delete;
  Documents& operator=(const Documents&) = delete;

  // --- the editing windows ---
  // The active window's editing view, or null when the window on top is
  // something else or the desktop is empty.
  editor::View* Active() const;
  // The editing views of the desktop, bottom first.
  std::vector<editor::View*> Views() const;
  // The window showing v, or null once it has gone.
  ui::Window* WindowOf(const editor::View* v) const;
  // The editing window of the file path names (resolved once here), or of
  // the file whose key is key; null when none has it open.
  ui::Window* WindowFor(const std::string& path) const;
  ui::Window* WindowForKey(const std::string& key) const;
  // The key of the file v's window holds; empty for an untitled window or
  // a view of no window here.
  std::string KeyOf(const editor::View* v) const;
  // The document of v's window; null for a view of no window here.
  const Document* DocumentOf(const editor::View* v) const { return documentOf(v); }
  // The path of the active editing window's file (a file's path, not its
  // folder); empty for an untitled buffer or any other window. The Open and
  // Save-as dialogs start there.
  std::string CurrentPath() const;

  // --- the File menu ---
  void New();
  // The Open dialog; the file chosen is opened.
  void OpenDialog();
  // Opens path in a new editing window, or raises the window it is open in
  // already; a file that does not exist yet gives an empty window of that
  // name. A file that cannot be read says so in a message box.
  bool Open(const std::string& path);
  // F2: saves the active editing window, through Save as when it has no
  // name yet.
  void Save();
  void SaveAs();
  // A new editing window holding text, titled title, counted as modified.
  void OpenText(const std::string& title, const std::string& text);

  // --- closing ---
  // Closes an editing window: at once when it has no unsaved changes or
  // autosave saves it quietly now, else after the question "Close".
  void Close(ui::Window* w);
  // Takes an editing window off the desktop without a question.
  void Discard(ui::Window* w);
  // The exit's share: true when no editing window needs asking about (none
  // is modified, or autosave saved them quietly now). Otherwise the first
  // one from the bottom is asked about ("Exit"), and again runs once the
  // answer has saved it or let it go; Cancel ends the exit there.
  bool ReadyToQuit(std::function<void()> again);

  // --- the loop's chores ---
  // The files the watcher found changed on disk: a buffer without unsaved
  // changes is read again, one with them is left alone with a message.
  void ReloadChanged();
  // Autosave, when due: every modified editing window that has a name.
  void SaveDue();
  // After a tool: every editing window's file read again when its buffer
  // has no unsaved changes; how many changed, and how many with unsaved
  // changes were left alone.
  std::pair<int, int> ReloadUnmodified();

  // --- autosave ---
  // The settings' switch and delay (a delay of zero or less keeps the one
  // in use); switching it off drops the pending save.
  void UseAutosave(bool enabled, Duration delay);
  bool AutosaveEnabled() const { return autosave_.Enabled(); }
  void CancelAutosave() { autosave_.Cancel(); }
  // The clock of autosave (tests substitute their own).
  void SetClock(base::Clock clock) { autosave_.SetClock(std::move(clock)); }
  // For tests: every read and save of a document from now on tells probe
  // (null: none) of its steps and writes.
  void SetProbe(base::Probe* probe) { probe_ = probe; }

 private:
  // How a save came: asked for (failures in a message box, and another
  // program's change to the file is written over), or quiet (autosave:
  // failures on the status line, and such a change is kept).
  enum class saving { asked, quiet };

  // A new window for b, the file of key in the version given (an untitled
  // one without a key).
  void openBuffer(buffer::Buffer b, std::string key = {}, const base::FileStamp& version = {});
  // Tab's indentation for the file as it was opened or reloaded.
  void decideIndent(editor::View& v) const;
  // The view's change action: every edit made through the view.
  void viewChanged(const Document& d);
  void saveThen(editor::View* v, std::function<void()> then);
  void saveAsThen(editor::View* v, std::function<void()> then);
  // The one save path: the checks, the write, a rename's notice and
  // afterSave. True once saved.
  bool save(editor::View* v, const std::string& path, saving how);
  void afterSave(Document& d, const std::string& path, bool created);
  // The documents: of a window, of a view, and the one of the file whose
  // key is key but for except's; null when there is none.
  Document* documentOf(const ui::Window* w) const;
  Document* documentOf(const editor::View* v) const;
  Document* documentFor(const std::string& key, const editor::View* except = nullptr) const;
  ui::Window* otherWindowFor(const std::string& key, const editor::View* v) const;
  // When autosave is on and the window's buffer is modified and named: the
  // quiet save's outcome; otherwise false.
  bool savedQuietly(ui::Window* w);
  // The question about w's unsaved changes, titled title: Yes saves it and
  // then lets it go, No lets it go; then runs after either.
  void askToSave(ui::Window* w, const std::string& title, std::function<void()> then);
  void changedOnDisk(Document& d);
  // The one reload path: the file read again through the view, and when
  // that changed the text, what follows from it (the message "Reloaded"
  // when tell); true then.
  bool reload(Document& d, bool tell);
  // What a read of a document goes by: the watch's options, and the probe.
  buffer::ReadOptions readOptions(const ReadWatch& reading) const;
  bool onDesktop(const ui::Window* w) const;
  // The watcher goes on from the version of its file the window holds.
  void watchFile(const Document& d);
  // The watcher takes d's file as it is now as seen; when what it saw there
  // is another file than the window's, the path is followed again.
  void seen(Document& d);

  DocumentsHost& host_;
  const profile::Profile& profile_;
  editor::Clipboard& clipboard_;
  FileWatcher& watch_;
  app::autosave autosave_;
  // One document for each editing window, made with it and gone with it.
  // Nothing resolves a path again at a save, a reload or an autosave: only
  // another file seen at the path has it followed again.
  std::vector<std::unique_ptr<Document>> docs_;
  base::Probe* probe_ = nullptr;
};

}  // namespace app

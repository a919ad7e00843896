#include "app/documents.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "app/dialogs.h"
#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "base/text.h"
#include "editor/buffer_lines.h"

namespace app {

std::string windowTitle(const buffer::Buffer& b) {
  std::string title = b.Path().empty() ? std::string("Untitled") : base::BaseName(b.Path());
  if (b.Modified()) title += " *";
  return title;
}

editor::View* editorViewOf(const ui::Window* w) {
  return w == nullptr ? nullptr : dynamic_cast<editor::View*>(w->Content());
}

Documents::Documents(DocumentsHost& host, const profile::Profile& profile, editor::Clipboard& clipboard,
                     FileWatcher& watch)
    : host_(host), profile_(profile), clipboard_(clipboard), watch_(watch), autosave_(base::SteadyNow, [this] {
        host_.Wake();
      }) {}

// --- the editing windows ---

editor::View* Documents::Active() const { return editorViewOf(host_.TopWindow()); }

std::vector<editor::View*> Documents::Views() const {
  std::vector<editor::View*> out;
  for (ui::Window* w : host_.Windows()) {
    if (editor::View* v = editorViewOf(w)) out.push_back(v);
  }
  return out;
}

ui::Window* Documents::WindowOf(const editor::View* v) const {
  for (ui::Window* w : host_.Windows()) {
    if (w->Content() == v) return w;
  }
  return nullptr;
}

bool Documents::onDesktop(const ui::Window* w) const {
  const std::vector<ui::Window*> all = host_.Windows();
  return std::find(all.begin(), all.end(), w) != all.end();
}

ui::Window* Documents::WindowFor(const std::string& path) const { return WindowForKey(base::ResolvePath(path)); }

ui::Window* Documents::WindowForKey(const std::string& key) const {
  const Document* d = documentFor(key);
  return d != nullptr ? d->Window : nullptr;
}

std::string Documents::KeyOf(const editor::View* v) const {
  const Document* d = documentOf(v);
  return d != nullptr ? d->Key : std::string();
}

Document* Documents::documentOf(const ui::Window* w) const {
  for (const auto& d : docs_) {
    if (d->Window == w) return d.get();
  }
  return nullptr;
}

Document* Documents::documentOf(const editor::View* v) const {
  for (const auto& d : docs_) {
    if (d->View == v) return d.get();
  }
  return nullptr;
}

Document* Documents::documentFor(const std::string& key, const editor::View* except) const {
  if (key.empty()) return nullptr;
  for (const auto& d : docs_) {
    if (d->View != except && d->Key == key) return d.get();
  }
  return nullptr;
}

ui::Window* Documents::otherWindowFor(const std::string& key, const editor::View* v) const {
  const Document* d = documentFor(key, v);
  return d != nullptr ? d->Window : nullptr;
}

std::string Documents::CurrentPath() const {
  const editor::View* v = Active();
  return v == nullptr ? std::string() : v->Buffer().Path();
}

// --- opening ---

void Documents::New() { openBuffer(buffer::New()); }

void Documents::OpenDialog() {
  std::shared_ptr<FileDialog> f = NewFileDialog("Open", CurrentPath(), host_.ScreenRect());
  host_.PushModal(f->TakeDialog(), [this, f](ui::Result r) {
    if (r == ui::ResultOK) Open(f->Path());
  });
}

bool Documents::Open(const std::string& path) {
  if (path.empty()) return false;
  // The file's key is resolved once, here, and its document keeps it.
  std::string key = base::ResolvePath(path);
  if (ui::Window* w = WindowForKey(key)) return host_.Focus(w);
  const ReadWatch reading = host_.WatchRead(path);
  base::FileStamp version;
  auto b = buffer::Open(path, &version, readOptions(reading));
  if (!b) {
    if (reading.Stopped()) {
      host_.Message(readNotice(path, b.error(), false));
    } else {
      host_.ShowMessage("Cannot open", b.error().Message());
    }
    return false;
  }
  openBuffer(std::move(*b), std::move(key), version);
  return true;
}

void Documents::OpenText(const std::string& title, const std::string& text) {
  buffer::Buffer b = buffer::New();
  b.SetText(text);  // as an edit: the new window counts as modified
  b.SetCursor({0, 0});
  b.ClearSelection();
  openBuffer(std::move(b));
  if (ui::Window* w = host_.TopWindow()) w->SetTitle(title);
}

void Documents::openBuffer(buffer::Buffer b, std::string key, const base::FileStamp& version) {
  std::unique_ptr<editor::View> v = editor::NewView(std::move(b), clipboard_);
  editor::View* view = v.get();
  std::unique_ptr<ui::Window> w = ui::NewWindow(windowTitle(view->Buffer()), std::move(v));
  ui::Window* win = w.get();
  auto doc = std::make_unique<Document>();
  doc->Window = win;
  doc->View = view;
  doc->NamedNow = key;
  doc->Key = std::move(key);
  doc->Version = version;
  Document* d = docs_.emplace_back(std::move(doc)).get();
  win->OnClose = [this, win] {
    Close(win);
    return true;
  };
  view->OnChange = [this, d] { viewChanged(*d); };
  view->OnCompletionRequest = [this] { host_.RequestCompletion(); };
  decideIndent(*view);
  host_.AddWindow(std::move(w));
  if (d->Named()) watchFile(*d);
  host_.Opened(d->Key, view->Buffer());
}

void Documents::watchFile(const Document& d) { watch_.Watch(d.Key, d.Path(), d.Version); }

void Documents::seen(Document& d) {
  const auto now = watch_.Seen(d.Key);
  // The one file it can be without a walk along the path is the window's
  // own; anything else is followed again.
  if (now && (d.NamedNow != d.Key || !base::SameFile(*now, d.Version))) d.NamedNow = base::ResolvePath(d.Path());
}

void Documents::decideIndent(editor::View& v) const {
  // A file without indented lines indents with blanks in the editor's own
  // language (and when it is new), with tabs in any other (a Makefile needs
  // them).
  const buffer::Buffer& b = v.Buffer();
  const bool own = b.Path().empty() || editor::LanguageOf(b).Name == base::ToLowerASCII(profile_.Language);
  v.SetIndentTabs(editor::IndentsWithTabs(b, !own));
}

void Documents::viewChanged(const Document& d) {
  d.Window->SetTitle(windowTitle(d.Buffer()));
  host_.Changed(d.Key, d.Buffer());
  autosave_.NoteEdit();
}

// --- saving ---

void Documents::Save() {
  if (editor::View* v = Active()) saveThen(v, nullptr);
}

void Documents::SaveAs() {
  if (editor::View* v = Active()) saveAsThen(v, nullptr);
}

void Documents::saveThen(editor::View* v, std::function<void()> then) {
  const std::string path = v->Buffer().Path();
  if (path.empty()) {
    saveAsThen(v, std::move(then));
    return;
  }
  if (save(v, path, saving::asked) && then) then();
}

void Documents::saveAsThen(editor::View* v, std::function<void()> then) {
  std::shared_ptr<FileDialog> f = NewFileDialog("Save as", CurrentPath(), host_.ScreenRect());
  host_.PushModal(f->TakeDialog(), [this, f, v, then = std::move(then)](ui::Result r) {
    // The view must still be on the desktop: nothing else may have closed
    // it while the dialog was open, but a save into a closed view would
    // reach freed memory.
    if (r != ui::ResultOK || WindowOf(v) == nullptr) return;
    const std::string path = f->Path();
    const std::string key = base::ResolvePath(path);
    const auto info = base::Stat(key);
    const Document* d = documentOf(v);
    const bool replaces = info && info->Exists && otherWindowFor(key, v) == nullptr && (d == nullptr || d->Key != key);
    if (!replaces) {
      if (save(v, path, saving::asked) && then) then();
      return;
    }
    // Another file is there: a stray Enter must replace nothing.
    host_.PushModal(
        NewConfirmDialog("Save as", base::BaseName(path) + " exists. Replace it?", host_.ScreenRect(), true),
        [this, v, path, then](ui::Result answer) {
          if (answer != ui::ResultOK || WindowOf(v) == nullptr) return;
          if (save(v, path, saving::asked) && then) then();
        });
  });
}

bool Documents::save(editor::View* v, const std::string& path, saving how) {
  Document* d = documentOf(v);
  if (path.empty() || d == nullptr) return false;
  buffer::Buffer& b = v->Buffer();
  const std::string name = base::BaseName(path);
  const auto fail = [&](const std::string& why) {
    if (how == saving::asked) {
      host_.ShowMessage("Cannot save", why);
    } else {
      std::string line = why;
      std::replace(line.begin(), line.end(), '\n', ' ');
      host_.Message("Cannot save " + name + ": " + line);
    }
    return false;
  };
  // Two windows on one file would each keep their own text, and whichever
  // saved last would overwrite the other's save unseen. A save under the
  // buffer's own name writes the file that name names now, which is its key
  // unless the watcher saw a link along it pointed elsewhere.
  const std::string previous = d->Key;
  const bool ownName = d->Named() && path == b.Path();
  const std::string key = ownName ? d->NamedNow : base::ResolvePath(path);
  if (const ui::Window* other = otherWindowFor(key, v)) {
    return fail(fmt::format("{} is open in window {}.\nSave under another name, or close\nthat window first.", name,
                            other->Number()));
  }
  // Another program's change to the file would be undone unseen: only a
  // save asked for may write over it. The path naming another file is seen
  // here; the file itself no longer being the version the buffer holds is
  // seen by the save, from the status it reads of the file it replaces.
  const auto changedOnDisk = [&] {
    host_.Message(name + " changed on disk; not saved automatically — F2 saves over it");
    return false;
  };
  const bool quiet = how == saving::quiet;
  if (quiet && key != previous) return changedOnDisk();
  // Whether the save makes the file: for the buffer's own file, whether it
  // was there in the version the buffer holds (a file another program made
  // since is a change on disk, seen by then).
  bool created;
  if (key == previous) {
    created = !d->Version.Exists;
  } else {
    const auto before = base::Stat(key);
    created = !(before && before->Exists);
  }
  auto saved =
      b.SaveAs(path, ownName ? key : std::string(), quiet ? std::optional(d->Version) : std::nullopt, probe_);
  if (!saved) {
    const base::Error& st = saved.error();
    if (quiet && st.Is(base::ErrChangedOnDisk)) return changedOnDisk();
    // A folder that is not there is said in plain words, not as the system
    // call that failed on it.
    const std::string folder = base::DirName(path);
    if (const auto dir = base::Stat(folder);
        !dir && (base::HasErrno(dir.error(), ENOENT) || base::HasErrno(dir.error(), ENOTDIR))) {
      return fail("No folder " + folder);
    }
    return fail(st.Message());
  }
  // Under a new name the server and the watcher forget the old file;
  // afterSave announces the new one.
  if (!previous.empty() && previous != saved->File) {
    host_.Closed(previous);
    watch_.Forget(previous);
  }
  d->NamedNow = saved->File;
  d->Key = std::move(saved->File);
  d->Version = saved->Version;
  afterSave(*d, path, created);
  return true;
}

void Documents::afterSave(Document& d, const std::string& path, bool created) {
  watchFile(d);
  d.View->RefreshSyntax();
  d.Window->SetTitle(windowTitle(d.Buffer()));
  host_.Saved(d.Key, d.Buffer(), created);
  host_.RefreshTree();
  host_.Message("Saved " + base::BaseName(path));
  host_.Reapply(d.Key, d.Buffer(), "Saved");
}

// --- autosave ---

void Documents::UseAutosave(bool enabled, Duration delay) { autosave_.Use(enabled, delay); }

void Documents::SaveDue() {
  if (!autosave_.TakeDue()) return;
  // Every modified window with a name, not only the one typed in; a save
  // never adds or removes windows, but the list is copied all the same.
  for (ui::Window* w : host_.Windows()) {
    editor::View* v = editorViewOf(w);
    if (v != nullptr && v->Buffer().Modified() && !v->Buffer().Path().empty()) {
      save(v, v->Buffer().Path(), saving::quiet);
    }
  }
}

bool Documents::savedQuietly(ui::Window* w) {
  editor::View* v = editorViewOf(w);
  if (v == nullptr || !autosave_.Enabled()) return false;
  if (!v->Buffer().Modified() || v->Buffer().Path().empty()) return false;
  return save(v, v->Buffer().Path(), saving::quiet);
}

// --- closing ---

void Documents::Close(ui::Window* w) {
  const editor::View* v = editorViewOf(w);
  if (v == nullptr || !v->Buffer().Modified() || savedQuietly(w)) {
    Discard(w);
    return;
  }
  askToSave(w, "Close", nullptr);
}

bool Documents::ReadyToQuit(std::function<void()> again) {
  for (ui::Window* w : host_.Windows()) {
    const editor::View* v = editorViewOf(w);
    // With autosave on, a quiet save of a named file takes the question's
    // place.
    if (v != nullptr && v->Buffer().Modified() && !savedQuietly(w)) {
      askToSave(w, "Exit", std::move(again));
      return false;
    }
  }
  return true;
}

void Documents::askToSave(ui::Window* w, const std::string& title, std::function<void()> then) {
  editor::View* v = editorViewOf(w);
  const std::string question = w->Title() + " has unsaved changes. Save them?";
  host_.PushModal(NewConfirmDialog(title, question, host_.ScreenRect()), [this, w, v, then](ui::Result r) {
    if (!onDesktop(w)) return;
    if (r == ui::ResultOK) {
      // The window saved is the one on top, as F2 saves it.
      host_.Focus(w);
      saveThen(v, [this, w, then] {
        if (onDesktop(w)) Discard(w);
        if (then) then();
      });
    } else if (r == ui::ResultNo) {
      Discard(w);
      if (then) then();
    }
  });
}

void Documents::Discard(ui::Window* w) {
  if (const Document* d = documentOf(w)) {
    if (d->Named()) {
      host_.Closed(d->Key);
      watch_.Forget(d->Key);
    }
    std::erase_if(docs_, [d](const auto& o) { return o.get() == d; });
  }
  host_.RemoveWindow(w);
}

// --- files changed on disk ---

void Documents::ReloadChanged() {
  // Only the files the watcher names are looked at; reacting to a change
  // reloads a buffer at most, and the windows stay as they are.
  for (const fileChange& c : watch_.TakeChanged()) {
    Document* d = documentFor(c.key);
    if (d == nullptr) continue;
    // The watcher followed the path again when it saw another file there.
    if (c.namedNow) d->NamedNow = *c.namedNow;
    changedOnDisk(*d);
  }
}

void Documents::changedOnDisk(Document& d) {
  const std::string name = base::BaseName(d.Path());
  if (d.Buffer().Modified()) {
    host_.Message(name + " changed on disk; your unsaved changes are kept");
    return;
  }
  reload(d, true);
}

buffer::ReadOptions Documents::readOptions(const ReadWatch& reading) const {
  buffer::ReadOptions options = reading.Options();
  options.Probe = probe_;
  return options;
}

bool Documents::reload(Document& d, bool tell) {
  buffer::Buffer& b = d.Buffer();
  // A link along the path pointed elsewhere: the document becomes the file
  // the path names now, read from there, and is known by that key, unless
  // another window has that file open.
  const std::string previous = d.Key;
  const std::string now = d.NamedNow;
  const bool follows = now != previous && otherWindowFor(now, d.View) == nullptr;
  if (follows) d.Key = now;
  const ReadWatch reading = host_.WatchRead(b.Path());
  base::FileStamp version;
  auto changed = d.View->Reload(d.Key, &version, readOptions(reading));
  if (changed) d.Version = version;
  // A read stopped or refused says so; other failures pass quietly.
  if (const std::string why = changed ? "" : readNotice(b.Path(), changed.error(), true); !why.empty()) {
    host_.Message(why);
  }
  if (follows) {
    watch_.Forget(previous);
    host_.Closed(previous);
  }
  // The watcher goes on from the version read. A file that could not be
  // read is taken as it is now, so that it is not tried again until it
  // changes again.
  watchFile(d);
  if (!changed) seen(d);
  // The server opens the document under its new key with the text read.
  if (follows) host_.Opened(d.Key, b);
  // Staying with its file, the window is not told of the link again.
  if (now != previous && !follows) watch_.Seen(previous);
  if (!changed || !*changed) return false;
  decideIndent(*d.View);
  d.Window->SetTitle(windowTitle(b));
  if (!follows) host_.Changed(d.Key, b);
  if (tell) host_.Message("Reloaded " + base::BaseName(b.Path()));
  // Another program's change to the settings counts as the editor's own.
  host_.Reapply(d.Key, b, "Reloaded");
  return true;
}

std::pair<int, int> Documents::ReloadUnmodified() {
  int reloaded = 0;
  int skipped = 0;
  // Reloading changes no window: the list is walked as it is.
  for (ui::Window* w : host_.Windows()) {
    Document* d = documentOf(w);
    if (d == nullptr || !d->Named()) continue;
    if (d->Buffer().Modified()) {
      ++skipped;
      // The tool's message says so already; the watch need not report the
      // change as well.
      seen(*d);
    } else if (reload(*d, false)) {
      ++reloaded;
    }
  }
  return {reloaded, skipped};
}

}  // namespace app

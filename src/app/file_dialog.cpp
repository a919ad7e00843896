// The file dialog of Open and Save as: a name field over a listing of one
// directory of the real file system, through which the user moves up and
// down until a file is chosen or a name is typed.

#include <algorithm>

#include "app/dialogs.h"
#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/width.h"

namespace app {

// The parent entry comes first, then directories, then files, each group sorted on its own. The
// slash added to a directory's name is what showSelection() and choose() later tell it by: names
// "b.txt", ".git" and "src" give the parent entry, "src/" and "b.txt".
std::vector<std::string> directoryEntries(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> dirs;
  std::vector<std::string> files;
  for (const std::string& n : names) {
    if (n.empty() || n[0] == '.') continue;
    // A link to a directory is entered like one; a broken link is a file.
    const auto info = base::Stat(base::JoinPath({dir, n}));
    if (info && info->IsDir) {
      dirs.push_back(n + "/");
    } else {
      files.push_back(n);
    }
  }
  std::sort(dirs.begin(), dirs.end());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  out.reserve(1 + dirs.size() + files.size());
  out.emplace_back(parentEntry);
  out.insert(out.end(), dirs.begin(), dirs.end());
  out.insert(out.end(), files.begin(), files.end());
  return out;
}

std::shared_ptr<FileDialog> NewFileDialog(const std::string& title, const std::string& startPath,
                                          const ui::Rect& screen) {
  // A shared_ptr must own the object before layout() runs, because layout() takes
  // weak_from_this(), which would be empty otherwise and leave the callbacks dead.
  std::shared_ptr<FileDialog> f(new FileDialog());
  auto [dir, name] = FileDialog::splitStartPath(startPath);
  f->title_ = title;
  f->directory_ = std::move(dir);
  f->dialog_ = ui::NewDialog(title);
  f->box_ = f->dialog_.get();
  f->box_->SetBounds(centeredRect(fileDialogWidth, fileDialogHeight, screen));
  // The controls come before the listing: readDirectory() fills list_, which layout() creates.
  f->layout(name);
  f->readDirectory();
  return f;
}

// An existing directory is opened with an empty name; any other path is split, whether or not it
// exists, so a new file's name can be proposed. For a file "/home/a/x.txt" the result is "/home/a"
// and "x.txt".
std::pair<std::string, std::string> FileDialog::splitStartPath(const std::string& startPath) {
  if (startPath.empty()) {
    auto wd = base::WorkingDir();
    return {wd ? *wd : std::string("."), ""};
  }
  auto abs = base::AbsPath(startPath);
  const std::string p = abs ? *abs : startPath;
  const auto info = base::Stat(p);
  if (info && info->IsDir) return {p, ""};
  return {base::DirName(p), base::BaseName(p)};
}

void FileDialog::layout(const std::string& startName) {
  ui::Dialog& d = *box_;
  auto label = ui::NewLabel("Name:");
  label->SetBounds(d.Layout(3, 2, 10, 1));
  d.Add(std::move(label));

  auto in = ui::NewInputLine(startName);
  in->SetBounds(d.Layout(3, 3, 50, 1));
  name_ = d.Add(std::move(in));

  auto l = ui::NewListBox({});
  l->SetBounds(d.Layout(3, 5, 50, 9));
  // The callbacks are stored in controls of the dialog this object starts out owning, so a shared
  // pointer in them would form a cycle. With a weak one they do nothing once the object is gone.
  std::weak_ptr<FileDialog> self = weak_from_this();
  l->OnChoose = [self](int) {
    if (auto f = self.lock()) f->choose();
  };
  l->OnSelect = [self](int index) {
    if (auto f = self.lock()) f->showSelection(index);
  };
  list_ = d.Add(std::move(l));

  const std::string ok = "~O~K";
  auto okButton = ui::NewButton(ok, [self] {
    if (auto f = self.lock()) f->confirm();
  });
  okButton->SetBounds(d.Layout(30, 15, ui::ButtonWidth(ok), 1));
  okButton->Default = true;
  d.Add(std::move(okButton));

  const std::string cancel = "~C~ancel";
  ui::Dialog* dp = box_;
  auto cancelButton = ui::NewButton(cancel, [dp] { dp->Close(ui::ResultCancel); });
  cancelButton->SetBounds(d.Layout(40, 15, ui::ButtonWidth(cancel), 1));
  d.Add(std::move(cancelButton));

  d.SetFocus(1);  // the name field
}

void FileDialog::readDirectory() {
  // The title with the directory, shortened from the left to fit in cells.
  std::string shown = directory_;
  // The cells left for the directory: a title of 4 cells leaves 44, and a wider path becomes the
  // ellipsis plus the longest tail that fits in 43. When fewer than 4 cells remain the path is
  // shown uncut.
  const int max = 48 - base::TextCells(title_);
  const std::u32string chars = base::DecodeUTF8(directory_);
  if (max >= 4 && base::TextWidth(chars) > static_cast<std::size_t>(max)) {
    shown = "…" + base::EncodeUTF8(chars.substr(base::FitSuffix(chars, static_cast<std::size_t>(max - 1))));
  }
  box_->SetTitle(title_ + " — " + shown);

  auto names = base::ReadDirNames(directory_);
  // A directory that cannot be read still lists the parent entry, so entries_ is not empty.
  entries_ = names ? directoryEntries(directory_, *names) : std::vector<std::string>{parentEntry};
  list_->SetItems(entries_);
}

// Copies the highlighted entry to the name field without its slash. The parent entry empties the
// field instead, so that confirm() finds no path and falls back to choose(), which acts on the
// highlighted row.
void FileDialog::showSelection(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  const std::string& e = entries_[static_cast<std::size_t>(index)];
  if (e == parentEntry) {
    name_->SetText("");
    return;
  }
  name_->SetText(e.ends_with('/') ? e.substr(0, e.size() - 1) : e);
}

void FileDialog::choose() {
  const int index = list_->Selected();
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  const std::string e = entries_[static_cast<std::size_t>(index)];
  if (e.ends_with('/')) {
    enter(base::JoinPath({directory_, e.substr(0, e.size() - 1)}));
    return;
  }
  // Path() reads its answer from the name field, so the field must hold the entry before the
  // dialog closes.
  name_->SetText(e);
  box_->Close(ui::ResultOK);
}

// OK on a directory moves into it and keeps the dialog open. Any other path is accepted, even one
// that does not exist, as saving under a new name needs.
void FileDialog::confirm() {
  const std::string p = Path();
  if (p.empty()) {
    choose();
    return;
  }
  const auto info = base::Stat(p);
  if (info && info->IsDir) {
    enter(p);
    return;
  }
  box_->Close(ui::ResultOK);
}

void FileDialog::enter(const std::string& dir) {
  directory_ = base::CleanPath(dir);
  // A name left here would be joined to the new directory by the next Path().
  name_->SetText("");
  readDirectory();
}

// With directory_ "/home/a", the text " x.txt " gives "/home/a/x.txt", while "/tmp/x" ignores
// directory_. Blank text gives an empty string, which confirm() takes as no name typed.
std::string FileDialog::Path() const {
  const std::string t(base::TrimSpace(name_->Text()));
  if (t.empty()) return "";
  if (t[0] == '/') return base::CleanPath(t);
  return base::CleanPath(base::JoinPath({directory_, t}));
}

}  // namespace app

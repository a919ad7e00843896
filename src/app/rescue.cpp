#include "app/rescue.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace app {

namespace {

// The most bytes a name may take in the folder, as its file system says
// (255 on most); NAME_MAX where it does not say.
std::size_t nameLimit(int dirFd, const std::string& dir) {
  const long n = dirFd == AT_FDCWD ? ::pathconf(dir.c_str(), _PC_NAME_MAX) : ::fpathconf(dirFd, _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : NAME_MAX;
}

// Beyond this many bytes, what follows a name's last dot is more of the
// name rather than its extension.
constexpr std::size_t longestExtension = 16;

// name followed by suffix in at most limit bytes: the start of the name and
// its extension (".py") kept, the part between them cut, never inside a
// character.
std::string fitName(const std::string& name, const std::string& suffix, std::size_t limit) {
  if (name.size() + suffix.size() <= limit) return name + suffix;
  const std::size_t dot = name.rfind('.');
  const bool keepsExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= longestExtension;
  const std::size_t stem = keepsExtension ? dot : name.size();
  const std::size_t fixed = name.size() - stem + suffix.size();
  std::size_t cut = std::min(stem, limit > fixed ? limit - fixed : 0);
  // Back to the first byte of a character cut into.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + name.substr(stem) + suffix;
}

// Writes text into the folder dir (open as dirFd, or AT_FDCWD to go by its
// path) under the first of name + ".save", name + ".1.save", … that does
// not exist yet, each shortened to fit the folder; whole is given the
// copy's path as soon as the copy is whole. That path, or the error.
base::Expected<std::string> writeInto(int dirFd, const std::string& dir, const std::string& name,
                                      const std::string& text, const std::function<void(const std::string&)>& whole) {
  constexpr int tries = 1000;
  const std::size_t limit = nameLimit(dirFd, dir);
  std::string first;
  for (int i = 0; i < tries; ++i) {
    const std::string suffix = i == 0 ? std::string(".save") : fmt::format(".{}.save", i);
    const std::string file = fitName(name, suffix, limit);
    const std::string path = base::JoinPath({dir, file});
    if (i == 0) first = path;
    auto s =
        base::WriteNewFileAt(dirFd, dirFd == AT_FDCWD ? path : file, path, text, rescueFileMode, [&] { whole(path); });
    if (s) return path;
    if (!base::HasErrno(s.error(), EEXIST)) return base::Fail(s.error());
  }
  return base::Fail(base::ErrnoError("create", first, EEXIST));
}

// The folder path open, following links, with the folders missing on the
// way made (each made as a rescue folder is, and checked the same way).
base::Expected<base::UniqueFd> openMaking(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) return fd;
  const int err = errno;
  const std::string parent = base::DirName(path);
  if (err != ENOENT || parent == path) return base::Fail(base::ErrnoError("open", path, err));
  auto up = openMaking(parent);
  if (!up) return base::Fail(up.error());
  return base::OpenOwnDir(up->Get(), base::BaseName(path), path, rescueDirMode);
}

// A folder of the user's own that takes the copies no other folder took:
// opened, or made, once per rescue, when first needed.
struct ownFolder {
  std::string dir;    // as the list names it; the mkdtemp template until made
  bool made = false;  // made by mkdtemp
  bool tried = false;
  base::UniqueFd fd;
  std::string error;  // why it is passed over
  bool told = false;  // that is on the list already
};

// Opens f: a rescue folder with the folder that holds it (the program's
// own) both the user's alone, below the user's state folder, which is used
// as it is; or the new folder made from the template.
void openFolder(ownFolder& f) {
  f.tried = true;
  base::Expected<base::UniqueFd> fd = base::Fail(base::Errorf("no folder"));
  if (f.made) {
    std::string path = f.dir;
    if (::mkdtemp(path.data()) == nullptr) {
      f.error = base::ErrnoError("mkdir", f.dir, errno).Message();
      return;
    }
    f.dir = path;
    fd = base::OpenOwnDir(AT_FDCWD, path, path, rescueDirMode);
  } else {
    const std::string program = base::DirName(f.dir);
    auto state = openMaking(base::DirName(program));
    auto programFd = state ? base::OpenOwnDir(state->Get(), base::BaseName(program), program, rescueDirMode)
                           : base::Fail(state.error());
    fd = programFd ? base::OpenOwnDir(programFd->Get(), base::BaseName(f.dir), f.dir, rescueDirMode)
                   : base::Fail(programFd.error());
  }
  if (fd) {
    f.fd = std::move(*fd);
  } else {
    f.error = fd.error().Message();
  }
}

// The folder beside and the working directory, as the list names them,
// and their absolute forms, each folder once however it is spelled.
struct besideFolder {
  std::string dir;
  std::string absolute;
};

}  // namespace

void Rescue::SaveAll(const std::vector<const buffer::Buffer*>& buffers, const std::string& workDir) {
  if (done_.exchange(true)) return;
  const std::string work = base::CleanPath(workDir);
  std::vector<ownFolder> own(places_.Dirs.size() + (places_.TempTemplate.empty() ? 0 : 1));
  for (std::size_t i = 0; i < places_.Dirs.size(); ++i) own[i].dir = base::CleanPath(places_.Dirs[i]);
  if (!places_.TempTemplate.empty()) {
    own.back().dir = places_.TempTemplate;
    own.back().made = true;
  }

  // Each line whole in one write, each entry on one line.
  const auto line = [this](const std::string& text) { return lineStart_ + base::Escape(text) + "\n"; };
  const auto tell = [this](const std::string& lines) { (void)base::WriteAll(listFd_, lines, "standard error"); };

  for (const buffer::Buffer* b : buffers) {
    if (!b->Modified()) continue;
    const std::string text = b->Text();
    const std::string& path = b->Path();
    const std::string shown = path.empty() ? "Untitled" : path;
    const std::string name = path.empty() ? std::string("untitled") : base::BaseName(path);

    std::vector<besideFolder> beside;
    const auto add = [&](const std::string& dir, const std::string& absolute) {
      for (const besideFolder& f : beside) {
        if (f.absolute == absolute) return;
      }
      beside.push_back({dir, absolute});
    };
    if (!path.empty()) {
      const std::string dir = base::DirName(path);
      add(dir, base::IsAbsPath(dir) ? dir : base::JoinPath({work, dir}));
    }
    add(work, work);

    // Why each place took nothing: all of it for the line of a buffer that
    // none took; what is not on the list yet before the line of its copy.
    std::vector<std::string> reasons;
    std::vector<std::string> untold;
    std::vector<ownFolder*> toldNow;
    const auto passOver = [&](const std::string& reason, bool tellIt) {
      reasons.push_back(reason);
      if (tellIt) untold.push_back(reason);
    };
    const auto whole = [&](const std::string& copy) {
      std::string lines;
      for (const std::string& r : untold) lines += line("passed over: " + r);
      lines += line(fmt::format("unsaved changes of {} written to {}", shown, copy));
      tell(lines);
      for (ownFolder* f : toldNow) f->told = true;
    };

    bool written = false;
    bool stop = false;
    const auto attempt = [&](int dirFd, const std::string& dir) {
      auto w = writeInto(dirFd, dir, name, text, whole);
      if (w) {
        written = true;
        return;
      }
      passOver(w.error().Message(), true);
      // A limit on the size of every file the program writes: no other
      // folder takes more.
      if (base::HasErrno(w.error(), EFBIG)) stop = true;
    };
    for (const besideFolder& f : beside) {
      if (written || stop) break;
      attempt(AT_FDCWD, f.dir);
    }
    for (ownFolder& f : own) {
      if (written || stop) break;
      if (!f.made &&
          std::any_of(beside.begin(), beside.end(), [&](const besideFolder& o) { return o.absolute == f.dir; })) {
        continue;
      }
      if (!f.tried) openFolder(f);
      if (!f.fd.Valid()) {
        passOver(f.error, !f.told);
        if (!f.told) toldNow.push_back(&f);
        continue;
      }
      attempt(f.fd.Get(), f.dir);
    }
    if (!written) {
      std::string all;
      for (const std::string& r : reasons) all += (all.empty() ? "" : "; ") + r;
      tell(line(fmt::format("unsaved changes of {} could not be written: {}", shown, all)));
      for (ownFolder* f : toldNow) f->told = true;
    }
  }
}

}  // namespace app

#include "app/rescue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"

namespace app {

namespace {

// The most bytes a name may take in dir, as its file system says (255 on
// most); NAME_MAX where it does not say.
std::size_t nameLimit(const std::string& dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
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

// Writes text into dir under the first of name + ".save", name +
// ".1.save", … that does not exist yet, each shortened to fit the folder;
// that path, or the error.
base::Expected<std::string> writeInto(const std::string& dir, const std::string& name, const std::string& text) {
  constexpr int tries = 1000;
  const std::size_t limit = nameLimit(dir);
  std::string first;
  for (int i = 0; i < tries; ++i) {
    const std::string suffix = i == 0 ? std::string(".save") : fmt::format(".{}.save", i);
    const std::string path = base::JoinPath({dir, fitName(name, suffix, limit)});
    if (i == 0) first = path;
    auto s = base::WriteNewFile(path, text, rescueFileMode);
    if (s) return path;
    if (!base::HasErrno(s.error(), EEXIST)) return base::Fail(s.error());
  }
  return base::Fail(base::ErrnoError("create", first, EEXIST));
}

// A folder a copy may go to: as it is written, and whether it is made
// when it is not there.
struct place {
  std::string dir;
  bool make = false;
};

// Writes text into p's folder, made first where it is to be; the path, or
// the error.
base::Expected<std::string> writeAt(const place& p, const std::string& name, const std::string& text) {
  if (p.make) {
    if (auto s = base::MkdirAll(p.dir, rescueDirMode); !s) return base::Fail(s.error());
  }
  return writeInto(p.dir, name, text);
}

}  // namespace

void Rescue::SaveAll(const std::vector<const buffer::Buffer*>& buffers, const std::string& workDir) {
  if (done_.exchange(true)) return;
  const std::string work = base::CleanPath(workDir);
  for (const buffer::Buffer* b : buffers) {
    if (!b->Modified()) continue;
    const std::string text = b->Text();
    const std::string& path = b->Path();
    const std::string shown = path.empty() ? "Untitled" : path;
    const std::string name = path.empty() ? std::string("untitled") : base::BaseName(path);
    // The file's folder, the working directory, the rescue folder: each
    // folder once, however it is spelled.
    std::vector<place> places;
    std::vector<std::string> seen;
    const auto add = [&](const std::string& dir, const std::string& absolute, bool make) {
      if (dir.empty() || std::find(seen.begin(), seen.end(), absolute) != seen.end()) return;
      seen.push_back(absolute);
      places.push_back({dir, make});
    };
    if (!path.empty()) {
      const std::string dir = base::DirName(path);
      add(dir, base::IsAbsPath(dir) ? dir : base::JoinPath({work, dir}), false);
    }
    add(work, work, false);
    add(rescueDir_, rescueDir_, true);

    std::string where;
    std::string failures;
    for (const place& p : places) {
      auto written = writeAt(p, name, text);
      if (written) {
        where = *written;
        break;
      }
      if (!failures.empty()) failures += "; ";
      failures += written.error().Message();
      // A limit on the size of every file the program writes: no other
      // folder takes more.
      if (base::HasErrno(written.error(), EFBIG)) break;
    }
    if (!where.empty()) {
      report_.push_back(fmt::format("unsaved changes of {} written to {}", shown, where));
    } else {
      report_.push_back(fmt::format("unsaved changes of {} could not be written: {}", shown, failures));
    }
  }
}

}  // namespace app

#include "app/rescue.h"

#include <cerrno>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"

namespace app {

namespace {

// Writes text to the first name of stem + ".save", stem + ".1.save", … that
// does not exist yet; that name, or the error.
base::Expected<std::string> writeBeside(const std::string& stem, const std::string& text) {
  constexpr int tries = 1000;
  for (int i = 0; i < tries; ++i) {
    const std::string name = i == 0 ? stem + ".save" : fmt::format("{}.{}.save", stem, i);
    auto s = base::WriteNewFile(name, text, rescueFileMode);
    if (s) return name;
    if (!base::HasErrno(s.error(), EEXIST)) return base::Fail(s.error());
  }
  return base::Fail(base::ErrnoError("create", stem + ".save", EEXIST));
}

}  // namespace

void Rescue::SaveAll(const std::vector<const buffer::Buffer*>& buffers, const std::string& workDir) {
  if (done_.exchange(true)) return;
  for (const buffer::Buffer* b : buffers) {
    if (!b->Modified()) continue;
    const std::string text = b->Text();
    const std::string shown = b->Path().empty() ? "Untitled" : b->Path();
    auto where = b->Path().empty() ? writeBeside(base::JoinPath({workDir, "untitled"}), text)
                                   : writeBeside(b->Path(), text);
    if (!where && !b->Path().empty()) {
      auto here = writeBeside(base::JoinPath({workDir, base::BaseName(b->Path())}), text);
      if (here) where = here;
    }
    if (where) {
      report_.push_back(fmt::format("unsaved changes of {} written to {}", shown, *where));
    } else {
      report_.push_back(fmt::format("unsaved changes of {} could not be written: {}", shown, where.error().Message()));
    }
  }
}

}  // namespace app

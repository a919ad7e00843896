#include "projectfile/projectfile.h"

#include "base/file.h"
#include "base/path.h"

namespace projectfile {

namespace {

base::Status write(const std::string& path, std::string_view bytes) {
  if (auto st = base::MkdirAll(base::DirName(path), dirMode); !st) return st;
  // A temporary file beside the target, flushed and renamed over it.
  return base::WriteFileAtomic(path, bytes, fileMode);
}

}  // namespace

base::Status Write(const std::string& path, std::string_view bytes) {
  if (auto st = write(path, bytes); !st) return base::Fail(base::Wrap(st.error(), "writing {}", path));
  return base::Ok();
}

}  // namespace projectfile

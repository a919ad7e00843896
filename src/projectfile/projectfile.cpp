#include "projectfile/projectfile.h"

#include <cerrno>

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

base::Expected<std::string> Read(const std::string& path) {
  auto data = base::ReadFile(path);
  if (data) return data;
  if (base::HasErrno(data.error(), ENOENT)) return std::string();
  return base::Fail(base::Wrap(data.error(), "reading {}", path));
}

}  // namespace projectfile

/*
 * Carries out one load from start to end: it makes sure the target is free, finds git, fetches
 * into a temporary folder and installs from there. The clone is only a stopover, removed on
 * success and failure alike.
 */
#include <stdlib.h>

#include <cerrno>

#include "base/file.h"
#include "base/path.h"
#include "configrepo/configrepo.h"
#include "configrepo/git.h"
#include "configrepo/install.h"
#include "sys/process.h"

namespace configrepo {

namespace {

// Nothing at all may stand at the target, not even a dangling link.
base::Status ready(const std::string& target) {
  auto fi = base::Lstat(target);
  if (fi) return base::Fail(base::Annotate(ErrExists, "{}", target));
  // Only ENOENT proves the place is free; after another error, such as a denied permission, that
  // is unknown, so the load stops.
  if (!base::HasErrno(fi.error(), ENOENT)) return base::Fail(base::Wrap(fi.error(), "configrepo"));
  return base::Ok();
}

}  // namespace

base::Expected<Result> loadFrom(const base::Context& ctx, const profile::Profile& p,
                                const std::vector<std::string>& remotes, const Source& src, const std::string& dest) {
  const std::string target = base::JoinPath({dest, p.ProjectDir()});
  if (auto st = ready(target); !st) return base::Fail(st.error());
  auto gitPath = sys::LookPath("git");
  if (!gitPath) return base::Fail(ErrNoGit);
  const git g{*gitPath};

  std::string tmp = base::JoinPath({base::TempDir(), "configrepo-XXXXXX"});
  if (::mkdtemp(tmp.data()) == nullptr) {
    return base::Fail(base::Wrap(base::ErrnoError("mkdir", tmp, errno), "configrepo"));
  }
  // Declared only once mkdtemp has filled in the name, so each return below removes the clone.
  struct cleanup {
    std::string dir;
    ~cleanup() { removeAll(dir); }
  } removeClone{tmp};

  auto got = g.fetch(ctx, remotes, src, tmp);
  if (!got) return base::Fail(got.error());
  // Takes the path and remote that fetch settled on, not those asked for.
  auto files = install(tmp, got->path, p.ProjectDir(), got->remote, target);
  if (!files) return base::Fail(files.error());
  return Result{got->remote, got->ref, target, std::move(*files)};
}

}  // namespace configrepo

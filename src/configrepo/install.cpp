/*
 * Copies the configuration folder of a checked-out repository into a project. install drives the
 * work: locate settles the real source folder, regularFiles lists it, copyFile fills a hidden
 * staging folder beside the target, and renameNoReplace moves that folder into place. The list of
 * relative paths ties the listing to the copying. The target shows nothing before the rename, and
 * a failure once the staging folder exists goes through removeAll.
 */
#include "configrepo/install.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "configrepo/configrepo.h"
#include "projectfile/projectfile.h"

namespace configrepo {

namespace {

std::string where(const std::string& path) { return path.empty() ? "the root" : path; }

// Compares whole parts between slashes, so "a/../b" is caught while "a..b" passes.
bool hasDotDot(const std::string& path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = std::string_view(path).substr(start, slash == std::string::npos ? slash : slash - start);
    if (part == "..") return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

// Descends depth first and appends to files as it goes. An empty rel stands for root itself and
// keeps a leading slash out of the results; the first error ends the whole walk.
base::Status walk(const std::string& root, const std::string& rel, std::vector<std::string>& files) {
  const std::string dir = rel.empty() ? root : base::JoinPath({root, rel});
  auto names = base::ReadDirNames(dir);
  if (!names) return base::Fail(names.error());
  for (const auto& name : *names) {
    const std::string childRel = rel.empty() ? name : rel + "/" + name;
    auto fi = base::Lstat(base::JoinPath({root, childRel}));
    if (!fi) return base::Fail(fi.error());
    if (fi->IsDir) {
      if (auto st = walk(root, childRel, files); !st) return st;
    } else if (fi->IsRegular) {
      files.push_back(childRel);
    }
  }
  return base::Ok();
}

// Only the contents are carried over, not the mode. install makes no subfolders in the staging
// folder, so for "a/b.txt" the folder "a" is left to projectfile::Write.
base::Status copyFile(const std::string& from, const std::string& to, const std::string& rel) {
  auto data = base::ReadFile(base::JoinPath({from, rel}));
  if (!data) return base::Fail(data.error());
  return projectfile::Write(base::JoinPath({to, rel}), *data);
}

// Renames from to to unless something appeared at to meanwhile.
base::Status renameNoReplace(const std::string& from, const std::string& to) {
  // The flag makes the check and the move one step in the kernel; a plain rename would silently
  // replace an empty folder at the target.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return base::Ok();
  if (errno == EEXIST) return base::Fail(base::Annotate(ErrExists, "{}", to));
  if (errno != EINVAL && errno != ENOSYS) return base::Fail(base::ErrnoError("rename", to, errno));
  // A file system without the flag: check, then rename.
  if (base::Lstat(to)) return base::Fail(base::Annotate(ErrExists, "{}", to));
  if (::rename(from.c_str(), to.c_str()) != 0) return base::Fail(base::ErrnoError("rename", to, errno));
  return base::Ok();
}

}  // namespace

base::Expected<std::string> locate(const std::string& checkout, const std::string& path, const std::string& projectDir,
                                   const std::string& remote) {
  if (hasDotDot(path)) {
    return base::Fail(base::Errorf("configrepo: the path {} of {} leaves the repository", path, remote));
  }
  std::string candidate = base::JoinPath({checkout, path});
  // Both ways of naming the folder end in the same place: with projectDir "conf", the paths "x"
  // and "x/conf" both give "x/conf" below checkout.
  if (base::BaseName(candidate) != projectDir) candidate = base::JoinPath({candidate, projectDir});
  auto notFound = [&] {
    return base::Fail(base::Annotate(ErrNotFound, "{} at {} of {}", projectDir, where(path), remote));
  };
  // Lstat looks at the last part itself, so a link there gets its own message instead of being
  // followed.
  auto fi = base::Lstat(candidate);
  if (!fi) return notFound();
  if (fi->IsSymlink) {
    return base::Fail(base::Errorf("configrepo: {} at {} of {} is a symbolic link; it is not followed", projectDir,
                                   where(path), remote));
  }
  if (!fi->IsDir) return notFound();
  // A link higher up the path may still lead out of the clone.
  auto real = base::FinalPath(candidate);
  // The checkout is resolved too: if it is itself reached through a link, a resolved path would
  // never match its unresolved name.
  auto root = base::FinalPath(checkout);
  if (!real || !root) return base::Fail(base::Wrap(!real ? real.error() : root.error(), "configrepo"));
  // The root of the clone does not count as inside it and is refused as well.
  if (!base::IsWithin(*real, *root) || *real == *root) {
    return base::Fail(base::Errorf("configrepo: {} at {} of {} lies outside the repository", projectDir, where(path),
                                   remote));
  }
  // The resolved path is returned, so the listing and copying work on the place that was checked.
  return *real;
}

base::Expected<std::vector<std::string>> regularFiles(const std::string& from) {
  std::vector<std::string> files;
  if (auto st = walk(from, "", files); !st) return base::Fail(st.error());
  return files;
}

base::Expected<std::vector<std::string>> install(const std::string& checkout, const std::string& path,
                                                 const std::string& projectDir, const std::string& remote,
                                                 const std::string& target) {
  // Finding and listing the source comes before any folder is made, so a missing or empty source
  // leaves nothing behind in the project.
  auto source = locate(checkout, path, projectDir, remote);
  if (!source) return base::Fail(source.error());
  auto files = regularFiles(*source);
  if (!files) return base::Fail(base::Wrap(files.error(), "configrepo: copying into {}", target));
  if (files->empty()) {
    return base::Fail(base::Errorf("configrepo: nothing to copy: {} at {} of {} holds no regular files", projectDir,
                                   where(path), remote));
  }

  const std::string parent = base::DirName(target);
  if (auto st = base::MkdirAll(parent, projectfile::dirMode); !st) {
    return base::Fail(base::Wrap(st.error(), "configrepo: copying into {}", target));
  }
  // It stands in the target's own parent because rename cannot cross file systems. mkdtemp
  // overwrites the X's in place, so staging then holds the real name; for "p/conf" it begins
  // "p/.conf.import-".
  std::string staging = base::JoinPath({parent, "." + base::BaseName(target) + ".import-XXXXXX"});
  if (::mkdtemp(staging.data()) == nullptr) {
    return base::Fail(base::Wrap(base::ErrnoError("mkdir", staging, errno), "configrepo: copying into {}", target));
  }
  // Every failure from here on must return through this, or the staging folder stays behind.
  // ErrExists is passed on without the prefix.
  auto fail = [&](const base::Error& cause) -> base::Expected<std::vector<std::string>> {
    removeAll(staging);
    if (cause.Is(ErrExists)) return base::Fail(cause);
    return base::Fail(base::Wrap(cause, "configrepo: copying into {}", target));
  };
  for (const auto& rel : *files) {
    if (auto st = copyFile(*source, staging, rel); !st) return fail(st.error());
  }
  // The mask can only be read by setting it, so it is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // mkdtemp creates the folder for its owner alone, and the rename would carry that mode to the
  // target. A dirMode of 0755 under a mask of 027 would give 0750.
  if (::chmod(staging.c_str(), projectfile::dirMode & ~mask) != 0) return fail(base::ErrnoError("chmod", staging, errno));
  if (auto st = renameNoReplace(staging, target); !st) return fail(st.error());
  base::SyncDir(parent);
  return std::move(*files);
}

namespace {
// With FTW_DEPTH a folder arrives as FTW_DP after its contents, when rmdir can succeed. Returning
// 0 keeps the walk going even if one entry could not be removed.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;
}
}  // namespace

// The 16 limits how many folders nftw holds open at once, not how deep it can go. Failures are not
// reported.
void removeAll(const std::string& path) { ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace configrepo

#pragma once
// Configuration import: gives a project its configuration folder by copying
// one kept in a git repository. The address is a repository's web address as
// a code-hosting site shows it, possibly naming a branch or tag and a folder;
// the outside git program does all repository work (a shallow clone into a
// temporary folder), and the regular files of the configuration folder found
// there are copied into the project. A project that already has one is never
// touched.

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "profile/profile.h"

namespace configrepo {

inline const base::Error ErrNoGit{"configrepo: git is not installed"};
inline const base::Error ErrExists{"configrepo: the project already has a configuration directory"};
inline const base::Error ErrNotFound{"configrepo: no configuration directory at that path"};

// A parsed address.
struct Source {
  std::string Host;   // with its port when it has one
  std::string Owner;  // every path segment before the repository's, joined with "/"
  std::string Repo;   // without a final ".git"
  std::string Ref;    // the segment after the tree marker; empty without one
  std::string Path;   // the segments after Ref, joined with "/"

  // The clone addresses, in the order they are tried: https://HOST/OWNER/REPO.git
  // and the same on the host "git." HOST.
  std::vector<std::string> CloneURLs() const;
};

// What was done.
struct Result {
  std::string Remote;              // the clone address that answered
  std::string Ref;                 // the branch or tag cloned; empty for the default branch
  std::string Dir;                 // the configuration folder written
  std::vector<std::string> Files;  // copied files relative to Dir, in the order copied
};

base::Expected<Source> Parse(const std::string& rawURL);

// Imports into dest/.SLUG (the start-up code passes "."). Cancelling ctx
// kills git.
base::Expected<Result> Load(const base::Context& ctx, const profile::Profile& p, const std::string& rawURL,
                            const std::string& dest);

// Load with the clone addresses given, tried in order (any address git
// understands: the tests reach local repositories this way).
base::Expected<Result> loadFrom(const base::Context& ctx, const profile::Profile& p,
                                const std::vector<std::string>& remotes, const Source& src, const std::string& dest);

// The branch and tag names of `git ls-remote --heads --tags` output.
std::vector<std::string> parseRefs(const std::string& output);

struct resolved {
  std::string Ref;
  std::string Path;
};
// Splits ref/path at the longest listed branch or tag that begins it, since a
// branch name may itself hold "/".
resolved resolveRef(const std::vector<std::string>& refs, const std::string& ref, const std::string& path);

}  // namespace configrepo

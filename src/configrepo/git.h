#pragma once
// Running the outside git program (internal to configrepo).

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "configrepo/configrepo.h"

namespace configrepo {

struct git {
  std::string path;  // the program, found on the search path

  // Runs git with args; its standard output, or "configrepo: git CMD: ..."
  // with git's own complaint.
  base::Expected<std::string> run(const base::Context& ctx, const std::vector<std::string>& args) const;
  base::Expected<std::vector<std::string>> lsRemote(const base::Context& ctx, const std::string& remote) const;
  base::Status clone(const base::Context& ctx, const std::string& remote, const std::string& ref,
                     const std::string& dir) const;

  struct answer {
    std::string remote;
    std::vector<std::string> refs;
  };
  base::Expected<answer> firstAnswering(const base::Context& ctx, const std::vector<std::string>& remotes) const;

  struct fetched {
    std::string remote;
    std::string ref;
    std::string path;
  };
  // Finds the remote that answers, resolves the ref and path against its
  // branches and tags, and clones it shallowly into dir.
  base::Expected<fetched> fetch(const base::Context& ctx, const std::vector<std::string>& remotes, const Source& src,
                                const std::string& dir) const;
};

}  // namespace configrepo

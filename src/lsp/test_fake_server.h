#pragma once
// What the language link's tests share: the fake language server of
// testdata/fake_lsp.py described as a profile's server record, a folder to
// keep its canned answers and the documents in, and a bounded wait.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "profile/profile.h"
#include "testutil/testutil.h"

namespace lsp::testing {

// In this folder's test data, whichever folder's tests use it.
inline const std::string fakeServerScript = std::string(ZAVRO_SOURCE_DIR) + "/src/lsp/testdata/fake_lsp.py";

// Polls cond until it holds; the bound is only for a hung peer.
inline bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = testutil::patience) {
  return testutil::Eventually(cond, limit);
}

// A private folder (symbolic links resolved) that goes with the object.
class Folder {
  testutil::TempDir dir_{"zavro-lsp-link"};

 public:
  std::string Write(const std::string& name, const std::string& text) const {
    dir_.Write(name, text);
    return path + "/" + name;
  }
  std::string path = *base::FinalPath(dir_.Path());
};

// The fake server with these arguments.
inline profile::Server FakeServer(std::vector<std::string> args = {}) {
  return profile::Server{fakeServerScript, std::move(args), "install it", {}};
}

}  // namespace lsp::testing

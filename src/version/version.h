#pragma once
// Which build of the program is running: the version number, a short commit
// id and the build time. A release build has the three stamped in; any other
// build falls back to the checkout's revision recorded when it was built.

#include <string>

namespace version {

struct Info {
  std::string Number;  // 1.0.3, or "devel-dirty", "devel", "unknown"
  std::string Commit;  // at most 7 characters; empty when unknown
  std::string Built;   // the build time as stamped; empty when unknown

  // "1.0.3 (8d00593, built 2026-09-20T07:28:58Z)", leaving out what is empty.
  std::string String() const;
  // The build time in UTC as "2026-09-20 07:28 UTC"; Built unchanged when it
  // is not an RFC 3339 time; "" when empty.
  std::string BuiltAt() const;
};

// The running program's version.
Info Current();

}  // namespace version

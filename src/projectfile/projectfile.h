#pragma once
// The one writer for files in a project's configuration folder (settings,
// snippets, tools and agents files, and every file a configuration import
// copies). Writes are atomic: a reader sees the old file or the new one,
// never a mix, and a failure leaves the old file as it was.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace projectfile {

inline constexpr mode_t dirMode = 0755;   // folders the writer creates
inline constexpr mode_t fileMode = 0644;  // every file it writes

// Writes bytes to path: creates the missing folders up to path's own, writes a
// temporary file beside the target, flushes it to disk, gives it the bits 0644
// and renames it over the target. Any failure is "writing PATH: CAUSE" and
// removes the temporary file.
base::Status Write(const std::string& path, std::string_view bytes);

}  // namespace projectfile

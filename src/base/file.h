#pragma once
// File-system helpers over POSIX. Every descriptor is opened close-on-exec.
// Failures read "OP PATH: lower-case errno text".

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// Opening something that is not a regular file where one is needed.
inline const Error ErrNotRegular{"not a regular file"};

struct FileInfo {
  bool Exists = false;
  bool IsDir = false;
  bool IsRegular = false;
  bool IsSymlink = false;  // only from Lstat
  mode_t Mode = 0;         // permission bits
  std::int64_t Size = 0;
  std::int64_t ModTimeNs = 0;  // modification time, nanoseconds since the epoch
};

// Status of path, following links. A missing file is an error with ENOENT.
Expected<FileInfo> Stat(const std::string& path);
// Status of path itself (a link is not followed).
Expected<FileInfo> Lstat(const std::string& path);

// The whole content of a regular file. Something that is not a regular file
// (a FIFO, a device, a directory) fails at once, without blocking, with
// ErrNotRegular ("not a regular file: PATH").
Expected<std::string> ReadFile(const std::string& path);

// Writes data to path, keeping what the user has. Normally atomically: a
// temporary file in path's directory with the old file's owner and group
// and permission bits mode, flushed to disk, renamed over path, and the
// directory flushed after it; the temporary file is removed on any failure,
// and the old file is then untouched. Its errors name path, not the
// temporary file they removed. path is used as given (a symbolic link
// named by path is replaced, not written through).
//
// A file the user may not write fails with "open PATH: permission denied"
// and is left alone (it is not replaced through its folder). Two cases are
// written over in place instead (truncated, written, synced), which is not
// atomic: a file with more than one hard link (a rename would leave the
// other names with the old text), and a file of another owner or group
// that the user may not give the new file (a rename would take it over).
// The new content is first written whole and synced to a private file
// beside it and copied over from there. The file is touched only once its
// file system has room for that copy over it, and fails untouched with
// "write PATH: no space left on device" where it has not. Should the copy
// over the file fail all the same, the copy beside it stays, synced, and
// the error ends "; the new text is in COPY"; a save cut off midway also
// leaves it. It is removed only once the file holds the new content on the
// disk. Only where the folder takes no new file is the content written over
// the file directly.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// What writes a file's content to a descriptor opened for it, in order from
// its start; `what` names the file for error texts: the file being saved,
// also while the content goes to the temporary file. It gives the length of
// the content, as counted by whoever holds the content, not by the writes.
using ContentWriter = std::function<Expected<std::uint64_t>(int fd, const std::string& what)>;

// WriteFileAtomic with the content put out by `write` instead of held in one
// string, so that a large text is written from where it lies. write is
// called once, for the temporary file or, where the file is written in
// place and its folder takes no new file, for path itself; it writes the
// whole content. Before the file is replaced or written over, the file
// written must be as long as write says the content is; else the save
// fails with "write PATH: wrote N of M bytes" and, but where the file
// itself was written, nothing else is touched.
Status WriteFileAtomicWith(const std::string& path, mode_t mode, const ContentWriter& write);

// Creates path, which must not exist yet (EEXIST otherwise: nothing is ever
// written over), with permission bits mode, writes data and flushes it to
// disk. A file that could not be written whole is removed again.
Status WriteNewFile(const std::string& path, std::string_view data, mode_t mode);

// Writes all of data to fd, looping over short writes and EINTR.
Status WriteAll(int fd, std::string_view data, std::string_view what);

// Flushes the entries of directory dir (a file created or renamed in it)
// to disk, as far as the system lets it; a failure is not reported.
void SyncDir(const std::string& dir);

// Asks the system to start writing the bytes [from, from + n) of the file
// open as fd to its disk, and does not wait for them: a sync that follows
// has that much less to wait for. Where the system cannot, nothing
// happens.
void StartWriteback(int fd, std::uint64_t from, std::uint64_t n);

// The names in a directory (without "." and ".."), in byte order.
Expected<std::vector<std::string>> ReadDirNames(const std::string& path);

// Creates path and its missing parents with mode.
Status MkdirAll(const std::string& path, mode_t mode);

}  // namespace base

#pragma once
// File-system helpers over POSIX. Every descriptor is opened close-on-exec.
// Failures read "OP PATH: lower-case errno text".

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_stamp.h"
#include "base/probe.h"
#include "base/unique_fd.h"

namespace base {

// Opening something that is not a regular file where one is needed.
inline const Error ErrNotRegular{"not a regular file"};
// A file to be written over is no longer the version its writer knew.
inline const Error ErrChangedOnDisk{"changed on disk"};
// A symbolic link stands where a save was told to find none.
inline const Error ErrLinkFound{"a symbolic link"};

// The whole content of a regular file. Something that is not a regular file
// (a FIFO, a device, a directory) fails at once, without blocking, with
// ErrNotRegular ("not a regular file: PATH").
Expected<std::string> ReadFile(const std::string& path);

// Writes data to path, keeping what the user has. Normally atomically: a
// new file in path's directory with the old file's owner and group, access
// list and extended attributes (GiveAccess) and permission bits mode,
// flushed to disk, renamed over path, and the directory flushed after it. The new file has no name until it is whole
// and synced (O_TMPFILE, where the file system has it), so that a save cut
// off, even by a kill, leaves nothing beside the file; elsewhere it has a
// hidden name of its own, removed on any failure. The old file is then
// untouched. Errors name path, not the temporary file. path is used as
// given (a symbolic link named by path is replaced, not written through).
//
// A file the user may not write fails with "open PATH: permission denied"
// and is left alone (it is not replaced through its folder). Two cases are
// written over in place instead, which is not atomic: a file with more
// than one hard link (a rename would leave the other names with the old
// text), and a file whose owner, group or attributes the user may not give
// the new file (a rename would take them away). The new content is first
// written whole and synced to a copy beside it, named, and copied over
// from there. The file is touched only once its room for the new content
// is reserved, and fails untouched with "write PATH: no space left on
// device" where there is none. A file found longer than both texts before
// it is cut to the new one's length had another program append to it
// meanwhile, and the save fails saying so. Afterwards the file is read back: when it
// does not hold the content, or its status moved meanwhile, another
// program wrote to it while it was written, and the save fails saying so.
// Should the copy over the file fail, the copy beside it stays, synced,
// and the error ends "; the new text is in COPY"; a save cut off midway
// also leaves it. It is removed only once the file holds the new content on
// the disk. Only where the folder takes no new file is the content written
// over the file directly, its room reserved first all the same.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// The content of a file to be written, held by whoever has it, so that a
// large text is written from where it lies.
class Content {
 public:
  virtual ~Content() = default;
  // Writes the whole content to fd, in order from its offset; `what` names
  // the file being saved in errors, also while the content goes to a
  // temporary file. The length of the content, as counted by its holder,
  // not by the writes. The writes go through probe, when given.
  virtual Expected<std::uint64_t> WriteTo(int fd, const std::string& what, Probe* probe) = 0;
  // The length WriteTo will give, counted without writing: asked only
  // before a write over a file in place, whose room is reserved first.
  virtual std::uint64_t Length() const = 0;
  // Whether the file open as fd, read from its start, holds exactly what
  // WriteTo last wrote: asked after a write over a file in place. The
  // reads tell probe, when given, of their steps.
  virtual Expected<bool> HeldBy(int fd, const std::string& what, Probe* probe) const = 0;
};

// How WriteFileAtomicWith writes, beyond the content.
struct WriteOptions {
  // An existing file keeps its own permission bits; mode is then only for
  // a file that is new.
  bool KeepMode = false;
  // The version the file at path must still be (the one its writer last
  // read or wrote): another fails with ErrChangedOnDisk ("changed on disk:
  // PATH"), and nothing is written.
  std::optional<FileStamp> Unchanged;
  // A symbolic link standing at path fails the save with ErrLinkFound ("a
  // symbolic link: PATH"), and nothing is written, instead of being
  // replaced: for a writer that took path for its own final target and
  // resolves it again only when it turns out not to be.
  bool LinkFails = false;
  // Told of the save's steps and writes (see probe.h); null for none.
  base::Probe* Probe = nullptr;
};

// WriteFileAtomic with the content given by its holder. Before the file is
// replaced or written over, the file written must be as long as WriteTo
// says the content is; else the save fails with "write PATH: wrote N of M
// bytes" and, but where the file itself was written, nothing else is
// touched. The stamp of the file written, from its own descriptor: what a
// status read of path gives as long as nobody else writes it. A write by
// another program to the new file between its rename and that look is
// seen, and the stamp given is then one path no longer has.
Expected<FileStamp> WriteFileAtomicWith(const std::string& path, mode_t mode, Content& content,
                                        const WriteOptions& options = {});

// Creates path, which must not exist yet (EEXIST otherwise: nothing is ever
// written over, and a link standing there is not followed), with
// permission bits mode, writes data and flushes it to disk. A file that
// could not be written whole is removed again, also when the program is
// ended at once meanwhile (base::EndAtOnce).
Status WriteNewFile(const std::string& path, std::string_view data, mode_t mode);
// WriteNewFile of name in the folder open as dirFd (AT_FDCWD: name is a
// path), named `what` in errors. whole, when given, runs once the file is
// whole, before the end at once can come (base::EndWaits): what it writes
// (a line naming the file) is there whenever the file is.
Status WriteNewFileAt(int dirFd, const std::string& name, const std::string& what, std::string_view data, mode_t mode,
                      const std::function<void()>& whole = nullptr);

// The folder name in the folder open as dirFd (AT_FDCWD: name is a path),
// open for openat, made with mode when it is missing (set exactly once it
// is open, whatever the umask took), and only when it is the user's alone:
// a folder itself, not a link to one (opened with O_NOFOLLOW), owned by
// the user and writable by nobody else. Otherwise it is not used: "use
// WHAT: a symbolic link, not a folder", "use WHAT: owned by another user",
// "use WHAT: others may write to it", or the error of the open or mkdir.
Expected<UniqueFd> OpenOwnDir(int dirFd, const std::string& name, const std::string& what, mode_t mode);

// "write PATH: wrote N of M bytes": a file held to the length its writer
// counted, found shorter or longer.
Error ShortWrite(std::string_view path, std::uint64_t wrote, std::uint64_t length);

// Writes all of data to fd, looping over short writes and EINTR; a write
// that takes nothing fails with EIO. Each write is first put to probe,
// when given (Probe::Write).
Status WriteAll(int fd, std::string_view data, std::string_view what, Probe* probe = nullptr);
// WriteAll of the pieces, in order, in as few writes as the system takes
// (writev(2)); the pieces are changed as the writes go, and say nothing
// afterwards.
Status WriteAll(int fd, std::span<iovec> pieces, std::string_view what, Probe* probe = nullptr);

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

#pragma once
// A Probe is a test's way into long work on a user's file: a read, a save
// and the tasks they share it out to tell the probe they are given of
// their steps, their writes and their hand-offs, so that a test can act
// where another program or a busy machine would (write the file over at a
// step, make a write come back short, make a task come later). Work that
// is given no probe tells nobody: the seam is only where a probe is
// passed.
//
// A probe may be told of one piece of work from several of its tasks at
// once.

#include <sys/uio.h>

#include <cstddef>
#include <span>
#include <string>

namespace base {

// The moments of a read or a save at which another program's write is most
// likely to be mistaken for the editor's own.
enum class FileStep {
  ReadOpened,    // a file to read is open; its status not yet read
  PieceBegins,   // a piece of it is about to be read (on any task)
  PieceEnded,    // a piece has been read (on any task)
  ReadEnded,     // the last piece is in; the status after it not yet read
  RoundWritten,  // a part of a save's text has gone to its file
  Written,       // a save's text is all written, not yet synced
  CopyBegins,    // the new text is about to be copied over the file in place
  CopyWritten,   // it has been, and the file is not yet cut to its length
  CopyEnded,     // it has been copied over and synced, not yet checked
  RenameBegins,  // the new file is about to be renamed over the old
  RenameEnded,   // it has been; its stamp not yet taken
};

class Probe {
 public:
  virtual ~Probe() = default;
  // A read or a save of the file at path (the user's file, also while its
  // text goes to a file beside it) is at step.
  virtual void Step(FileStep step, const std::string& path);
  // A write of the pieces given, in order (the first of them not empty),
  // is about to be made: how many of their bytes it may take. All of them by
  // default; fewer makes it come back short, as a busy system may, and 0
  // makes it fail with EINTR, as when a signal comes.
  virtual std::size_t Write(std::span<const iovec> pieces);
  // A task is about to take a job of a crew, has done one, or its caller is
  // about to wait for the rest.
  virtual void HandOff();
};

// The probe's Step, when there is a probe.
inline void AtStep(Probe* probe, FileStep step, const std::string& path) {
  if (probe != nullptr) probe->Step(step, path);
}

// The probe's HandOff, when there is a probe.
inline void AtHandOff(Probe* probe) {
  if (probe != nullptr) probe->HandOff();
}

}  // namespace base

#pragma once
// A TextStream puts a text out in order, as a save writes it: to a
// descriptor, and through the file digest (file_digest.h) as the bytes go
// by, so that the stamp of what was written comes without reading it back.
//
// The text comes as bytes that lie still until Finish (the lines of a read
// file, where they lie) and as lines to encode, each with the length of its
// UTF-8 as its owner counted it. It goes out in rounds, one after the
// other, each in three steps:
//   1. the lines of the round are encoded, side by side on a few tasks,
//      into the round's one buffer, each job of them into a place of its
//      own with room for the most its characters can take; a line that
//      takes other than its count fails the save;
//   2. the round's bytes, those encoded and those that lie still, in
//      order, are written to the descriptor while the tasks digest the
//      pieces of the file they fall in;
//   3. the round ends when both are done, and the buffer takes the next.
// Nothing of a round is touched once it has ended, and a round ends only
// when everything given for it is written and digested: so a save costs
// the round's buffer beyond the text, however large the text, and every
// byte handed in reaches the file once, in order.
//
// A round that is one job and lies in one piece of the digest, as the
// whole of nearly every source file does, is done by the calling task
// alone, its lines encoded into a place as large as their room: starting
// tasks and mapping the round's buffer would cost more than they save.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/crew.h"
#include "base/error.h"
#include "base/probe.h"
#include "buffer/buffer.h"
#include "buffer/line.h"
#include "buffer/sha256.h"

namespace buffer {

class TextStream {
 public:
  // Writes to fd (named `what` in errors); with fd < 0 nothing is written
  // and the stream only digests. A stream that writes stops before its next
  // round once the program is asked to end (base::EndRequested), failing
  // with base::ErrEndRequested. probe, when given, is told of the writes,
  // of the rounds written and of the tasks' hand-offs.
  TextStream(int fd, std::string what, base::Probe* probe = nullptr);
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream();

  // n bytes at p that stay where they are until Finish.
  base::Status Stable(const char* p, std::size_t n);
  // The characters of line as UTF-8, `bytes` of them (EncodedSize of the
  // line), then its line ending when `ending` is set. The line's characters
  // stay where they are until Finish.
  base::Status Encoded(const LineView& line, std::size_t bytes, bool ending);
  // After the last bytes: the stamp of everything put out.
  base::Expected<Buffer::Stamp> Finish();

  // The room for encoded lines a round holds; the most bytes a round puts
  // out; the most room one encoding job takes (a line that may take more
  // goes out in several parts).
  static constexpr std::size_t RoundBuffer = std::size_t{8} << 20;
  static constexpr std::size_t RoundBytes = std::size_t{16} << 20;
  static constexpr std::size_t JobBytes = std::size_t{256} << 10;
  // The most items (lines, parts of lines, stretches of still bytes) a
  // round holds.
  static constexpr std::size_t RoundItems = std::size_t{1} << 16;

 private:
  // Characters [from, to) of a line to encode and then, with `ending`, its
  // line ending; or, `still`, bytes as they lie, read as a line of one
  // byte a character. `bytes` is what it puts out as counted, `room` the
  // most its encoding can take (0 for still bytes).
  struct item {
    LineView line;
    std::size_t from = 0, to = 0;
    std::size_t bytes = 0, room = 0;
    bool ending = false;
    bool still = false;
  };
  // Items [first, last) of the round, whose encoded ones go one after the
  // other from `out` in the round's buffer, which has `room` bytes there
  // for them.
  struct job {
    std::size_t first = 0, last = 0;
    std::size_t out = 0, room = 0;
  };
  // Bytes of the round in order.
  struct span {
    const char* p;
    std::size_t n;
  };
  // A piece of the file digest: its bytes go through the hash as the
  // rounds they fall in end.
  struct piece {
    Sha256 hash;
    Sha256::Digest digest{};
    bool done = false;
  };

  void add(const item& it);
  // Puts out the round gathered, in its three steps.
  base::Status runRound();
  // The round's items in jobs.
  void planJobs();
  // Where the round's encoded items go, room for all of them: the round's
  // buffer, or for a round done alone, while no round has needed that
  // buffer, a place of its own; nullptr when they take no room.
  char* placeOfRound(bool alone);
  // Step 1: the jobs' lines encoded from `place`, each held to its count.
  base::Status encodeRound(char* place);
  // Step 2: the round's bytes written and digested; `alone`, by the
  // calling task only.
  base::Status putOutRound(const char* place, bool alone);
  // Writes the spans in order; the writes' own error, if any.
  base::Status write(const std::vector<span>& spans);
  // The round's bytes that fall in piece `index` of the digest, through
  // its hash; the piece's digest once they end it.
  void hashPiece(std::uint64_t index);
  // The round's bytes [from, to), counted from its start, through the
  // hash of p.
  void digest(piece& p, std::size_t from, std::size_t to) const;
  base::Crew& crew();

  int fd_;
  std::string what_;
  base::Probe* probe_;
  std::unique_ptr<base::Crew> crew_;  // made when a round first needs it

  // The round being gathered: its items, the room its encoded items take
  // in the buffer, and all the bytes it puts out.
  std::vector<item> items_;
  std::size_t roundRoom_ = 0, roundBytes_ = 0;
  struct unmap {
    void operator()(char* p) const noexcept;
  };
  std::unique_ptr<char, unmap> buffer_;  // the round's buffer, made when first needed
  std::unique_ptr<char[]> ownPlace_;     // the place of rounds done alone
  std::size_t ownRoom_ = 0;
  std::vector<job> jobs_;
  std::vector<span> spans_;
  std::vector<iovec> writes_;  // the spans, as the writes take them
  std::vector<std::size_t> spanStarts_;  // where each span begins in the round

  std::uint64_t handed_ = 0;  // bytes handed in
  std::uint64_t out_ = 0;     // bytes of the rounds that ended
  std::deque<piece> pieces_;  // every piece begun, in order

  // Where the writes began in the file (-1: not a file; asked for only
  // when the disk is first asked to take bytes), how many bytes the writes
  // took, and of them, those whose writing to the disk was started.
  std::int64_t origin_ = -1;
  bool originKnown_ = false;
  std::uint64_t written_ = 0, startedOut_ = 0;
};

}  // namespace buffer

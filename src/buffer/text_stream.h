#pragma once
// A TextStream puts a text out in order, as a save writes it: to a
// descriptor, and through the file digest (file_digest.h) as the bytes go
// by, so that the stamp of what was written comes without reading it back.
//
// Bytes that lie still for as long as the stream lives (the lines of a read
// file, where they lie) are written from where they are, many pieces to a
// system call. Lines that must be encoded first are gathered into batches
// that a few tasks encode side by side into a ring of a few digest pieces'
// size, so that a save costs that much memory beyond the text, however
// large the text; the batches go out in order as they are done. Each piece
// of the digest is made on one of those tasks while the stream goes on, a
// part of a piece at a time, so that the ring's bytes are free again soon
// after they are written.

#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/tasks.h"
#include "buffer/buffer.h"
#include "buffer/line.h"
#include "buffer/sha256.h"

namespace buffer {

class TextStream {
 public:
  // Writes to fd (named `what` in errors); with fd < 0 nothing is written
  // and the stream only digests.
  TextStream(int fd, std::string what);
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream();

  // n bytes at p that stay where they are until Finish.
  base::Status Stable(const char* p, std::size_t n);
  // The characters of line as UTF-8 (a raw-byte character as its byte),
  // then its line ending when `ending` is set. The line's characters stay
  // where they are until Finish.
  base::Status Encoded(const LineView& line, bool ending);
  // After the last bytes: the stamp of everything put out.
  base::Expected<Buffer::Stamp> Finish();

  // The ring's size.
  static std::size_t RingBytes();

 private:
  struct span {
    const char* p;
    std::size_t n;
  };
  // A part of a digest piece on its way: its bytes, in order.
  struct part {
    std::vector<span> spans;
    bool last = false;  // the piece's last part
  };
  // One digest piece: its parts are digested in order, by one task at a
  // time.
  struct piece {
    Sha256 hash;               // of the parts digested so far
    std::deque<part> waiting;  // guarded by mu_
    std::size_t digested = 0;  // parts; guarded by mu_
    bool claimed = false;      // queued or being digested; guarded by mu_
    bool done = false;         // guarded by mu_
    Sha256::Digest digest{};   // once done
  };
  // Ring bytes that a part of a piece holds until it is digested.
  struct hold {
    piece* of;
    std::size_t part;
    std::size_t bytes;
  };
  // What a batch puts out, in order: characters [from, to) of a line to
  // encode, then its ending when `ending` is set; or, `still`, the bytes
  // the line's characters are, as they lie.
  struct item {
    LineView line;
    std::uint32_t from = 0, to = 0;
    bool ending = false;
    bool still = false;
  };
  // Lines and bytes put out one after the other, encoded by one task into
  // the ring bytes it was given: at most `bound` of them, which its lines'
  // UTF-8 cannot exceed.
  struct batch {
    std::vector<item> items;
    std::size_t bound = 0;   // the most bytes its lines can take
    std::size_t still = 0;   // bytes of it that lie as they are
    char* out = nullptr;     // its ring bytes
    std::size_t taken = 0;   // ring bytes it holds: bound, and any it skipped before them
    std::size_t used = 0;    // of them, written by the encoding
    std::vector<span> spans;  // its bytes in order, once encoded
    bool done = false;        // guarded by mu_
  };

  // The batch being gathered, made when there is none.
  batch& gathering();
  // Hands the batch being gathered on to be encoded, and puts out the
  // batches done at the head of those handed on.
  base::Status endBatch();
  // Puts out the batches done at the head of those handed on.
  base::Status addDone();
  // Puts out the batch at the head of those handed on, once it is done.
  base::Status addOldest();
  // Encodes b into its ring bytes.
  static void encode(batch& b);

  // Adds bytes to the part being filled and to the writes waiting.
  base::Status add(const char* p, std::size_t n, bool inRing);
  // Writes what waits and hands the part being filled to the tasks.
  base::Status endPart(bool last);
  base::Status flush();
  // n bytes of the ring, in one stretch; waits for digests or batches to
  // free some when there is no such stretch. skipped: the ring bytes
  // before it that it leaves unused to the ring's end.
  base::Expected<char*> takeRing(std::size_t n, std::size_t& skipped);
  // Frees ring bytes, putting out and waiting for what holds them.
  base::Status freeRing();
  void task();
  void startTasks();
  // Digests here what waits for a task.
  void digestWaiting();
  // Digests the parts of p that wait, in order, until none does.
  void digestParts(piece* p);

  int fd_;
  std::string what_;
  std::uint64_t total_ = 0;
  // Where the writes began in the file (-1: not known, or not a file), how
  // many bytes went since, and of them, those whose writing to the disk
  // was started.
  std::int64_t origin_ = -1;
  std::uint64_t written_ = 0, startedOut_ = 0;
  bool originKnown_ = false;

  std::vector<iovec> writes_;  // bytes not yet written, in order
  std::size_t unwritten_ = 0;  // their count
  piece* current_ = nullptr;   // being filled, once bytes came for it
  part currentPart_;
  // Bytes in the piece and the part being filled, and of the ring in the
  // part; the parts of the piece handed on.
  std::size_t currentFill_ = 0, partFill_ = 0, partRing_ = 0, partsEnded_ = 0;

  std::unique_ptr<batch> gathering_;
  std::deque<std::unique_ptr<batch>> handedOn_;  // in order, not yet put out
  std::vector<std::unique_ptr<batch>> spare_;    // put out, to be gathered again
  std::size_t batchesEncoded_ = 0;               // handed to the tasks or encoded here

  // The ring: used_ bytes from head_ on are taken by batches and held by
  // the parts their bytes went into until those are digested; taking goes
  // on at at_. A mapping of its own in huge pages, so that it is filled
  // with few page faults and the memory goes back at once when the stream
  // ends.
  struct unmapRing {
    void operator()(char* p) const noexcept;
  };
  std::unique_ptr<char, unmapRing> ring_;
  std::size_t head_ = 0, at_ = 0, used_ = 0;
  std::deque<hold> holdingRing_;  // oldest first

  std::mutex mu_;
  std::condition_variable work_;  // for the tasks: work came, or the end
  std::condition_variable done_;  // for the stream: a batch or a part is done
  std::deque<std::unique_ptr<piece>> pieces_;  // every piece, in order
  std::deque<piece*> queue_;                   // waiting for a task; guarded by mu_
  std::deque<batch*> toEncode_;                // waiting for a task; guarded by mu_
  bool stopping_ = false;                      // guarded by mu_
  bool started_ = false;                       // tasks were asked for
  std::size_t running_ = 0;                    // tasks that started
  base::TaskGroup tasks_;                      // last: stopped before the rest goes
};

}  // namespace buffer

#pragma once
// A TextStream puts a text out in order, as a save writes it: to a
// descriptor, and through the file digest (file_digest.h) as the bytes go
// by, so that the stamp of what was written comes without reading it back.
//
// Bytes that lie still for as long as the stream lives (the lines of a read
// file, where they lie) are written from where they are, many pieces to a
// system call. Lines that must be encoded first go through a ring of one
// digest piece's size, so that a save costs that much memory beyond the
// text, however large the text. Each piece of the digest is made on one of a
// few tasks while the stream goes on, a part of a piece at a time, so that
// the ring's bytes are free again soon after they are written.

#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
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
  // then its line ending when `ending` is set.
  base::Status Encoded(const LineView& line, bool ending);
  // After the last bytes: the stamp of everything put out.
  base::Expected<Buffer::Stamp> Finish();

  // The ring's size: one digest piece.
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

  // Adds bytes to the part being filled and to the writes waiting.
  base::Status add(const char* p, std::size_t n, bool inRing);
  // Writes what waits and hands the part being filled to the tasks.
  base::Status endPart(bool last);
  base::Status flush();
  // Room in the ring at its write position, waiting for digests to free
  // some when there is none; at least one byte.
  std::size_t ringRoom();
  // Takes n bytes of the ring just filled at its write position.
  base::Status commitRing(std::size_t n);
  // Adds the ring's bytes taken and not yet added.
  base::Status addRing();
  base::Status putSmall(const char* p, std::size_t n);
  void digestTask();
  void startTasks();
  // Digests here what waits for a task.
  void digestWaiting();
  // Digests the parts of p that wait, in order, until none does.
  void digestParts(piece* p);

  int fd_;
  std::string what_;
  std::uint64_t total_ = 0;

  std::vector<iovec> writes_;  // bytes not yet written, in order
  piece* current_ = nullptr;   // being filled, once bytes came for it
  part currentPart_;
  // Bytes in the piece and the part being filled, and of the ring in the
  // part; the parts of the piece handed on.
  std::size_t currentFill_ = 0, partFill_ = 0, partRing_ = 0, partsEnded_ = 0;

  // The ring: used_ bytes from head_ on are held by parts not yet
  // digested (and the one being filled); writing goes on at at_.
  // A mapping of its own, so that the memory goes back at once when the
  // stream ends.
  struct unmapRing {
    void operator()(char* p) const noexcept;
  };
  std::unique_ptr<char, unmapRing> ring_;
  // The unadded_ bytes before at_ are taken but not yet added.
  std::size_t head_ = 0, at_ = 0, used_ = 0, unadded_ = 0;
  std::deque<hold> holdingRing_;  // oldest first

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<piece>> pieces_;  // every piece, in order
  std::deque<piece*> queue_;                   // waiting for a task; guarded by mu_
  bool stopping_ = false;                      // guarded by mu_
  std::vector<std::jthread> tasks_;            // last: stopped before the rest goes
};

}  // namespace buffer

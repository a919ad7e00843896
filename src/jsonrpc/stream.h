#pragma once
// The byte streams a connection runs over: a Stream (read, bounded write,
// close), the Writer a framer writes one message to, a BufferedReader that
// framers cut messages from, and FdStream, a stream over a pair of
// descriptors (a child's pipes, or a socket) whose blocked reader and writer
// are woken by Close without the descriptors being closed under them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/unique_fd.h"

namespace jsonrpc {

// The end of a stream: the peer has gone. Framers return it unwrapped when a
// stream ends between messages.
inline const base::Error ErrEOF{"EOF"};

// A connection, or the stream under it, that has been closed.
inline const base::Error ErrClosed{"jsonrpc: connection closed"};

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads at least one and at most n bytes into buf. The end of the stream is
  // ErrEOF; a read after Close is ErrClosed.
  virtual base::Expected<std::size_t> Read(char* buf, std::size_t n) = 0;
  // Writes all of data, giving up with the context's error when ctx ends
  // while the peer is not reading. written tells how many bytes went out,
  // also on failure.
  virtual base::Status Write(const base::Context& ctx, std::string_view data, std::size_t& written) = 0;
  // Ends the stream; a blocked Read or Write returns promptly. Safe from any
  // thread, any number of times.
  virtual base::Status Close() = 0;
};

// A stream that reads a fixed text, at most `piece` bytes a read, then ends
// (ErrEOF); writes go nowhere. For feeding a framer recorded input.
class StringStream : public Stream {
 public:
  explicit StringStream(std::string data, std::size_t piece = SIZE_MAX) : data_(std::move(data)), piece_(piece) {}
  base::Expected<std::size_t> Read(char* buf, std::size_t n) override;
  base::Status Write(const base::Context&, std::string_view, std::size_t& written) override {
    written = 0;
    return base::Ok();
  }
  base::Status Close() override { return base::Ok(); }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

// What a framer writes one framed message to.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Status Write(std::string_view data) = 0;
};

// A buffered reader over a Stream. Only one thread reads it.
class BufferedReader {
 public:
  static constexpr std::size_t DefaultSize = 4096;
  explicit BufferedReader(Stream& stream, std::size_t size = DefaultSize);

  std::size_t Size() const { return buf_.size(); }

  // Appends to out the bytes up to and including the next delim and answers
  // true. When the buffer fills without delim, appends the whole buffer and
  // answers false (call again for more). On a read failure (ErrEOF at the
  // end) the bytes buffered so far are appended and the failure returned.
  base::Expected<bool> ReadSlice(char delim, std::string& out);

  // Reads exactly n bytes into out (replacing its content). A stream that
  // ends early gives ErrEOF.
  base::Status ReadFull(std::size_t n, std::string& out);

 private:
  base::Status fill();
  Stream& stream_;
  std::vector<char> buf_;
  std::size_t start_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last buffered byte
};

// A stream over two descriptors it owns: it reads readFd and writes writeFd
// (the two may be one socket). Both are switched to non-blocking mode and
// waited on with poll together with a wake descriptor, so Close wakes a
// blocked reader or writer; the descriptors themselves are closed only when
// no Read or Write is using them any more (the writing one first). A write
// to a peer that has gone fails with "write: broken pipe" and never raises
// SIGPIPE.
class FdStream : public Stream {
 public:
  // Takes ownership of both descriptors. Fails when the wake descriptor
  // cannot be made (both descriptors are closed then).
  static base::Expected<std::shared_ptr<FdStream>> New(int readFd, int writeFd);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  base::Expected<std::size_t> Read(char* buf, std::size_t n) override;
  base::Status Write(const base::Context& ctx, std::string_view data, std::size_t& written) override;
  base::Status Close() override;

 private:
  FdStream(int readFd, int writeFd, base::UniqueFd wakeFd);
  bool enter();
  void leave();
  base::Status closeFds();

  const int readFd_;
  const int writeFd_;
  const base::UniqueFd wakeFd_;
  std::mutex mu_;         // over closed_, active_, fdsClosed_
  bool closed_ = false;
  int active_ = 0;        // Read and Write calls in progress
  bool fdsClosed_ = false;
};

}  // namespace jsonrpc

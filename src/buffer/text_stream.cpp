#include "buffer/text_stream.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/end_request.h"
#include "base/file.h"
#include "buffer/encoding.h"
#include "buffer/file_digest.h"
#include "buffer/huge_mapping.h"

namespace buffer {

namespace {

// Tasks beside the caller at most: the writes, not the tasks, set a save's
// pace past a few.
constexpr unsigned maxTasks = 4;

// The disk is asked to take the bytes written each time this many more
// have gone.
constexpr std::uint64_t writebackStep = 8 << 20;

static_assert(TextStream::JobBytes >= 4 + 2, "a job takes a character and a line ending");
static_assert(TextStream::RoundBuffer <= TextStream::RoundBytes);

unsigned tasksWanted() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min(cores > 1 ? cores - 1 : 0, maxTasks);
}

}  // namespace

TextStream::TextStream(int fd, std::string what, base::Probe* probe)
    : fd_(fd), what_(std::move(what)), probe_(probe) {}

TextStream::~TextStream() = default;

base::Crew& TextStream::crew() {
  if (!crew_) crew_ = std::make_unique<base::Crew>(tasksWanted(), probe_);
  return *crew_;
}

void TextStream::unmap::operator()(char* p) const noexcept { UnmapHuge(p, RoundBuffer); }

void TextStream::add(const item& it) {
  items_.push_back(it);
  roundRoom_ += it.room;
  roundBytes_ += it.bytes;
  handed_ += it.bytes;
}

base::Status TextStream::Stable(const char* p, std::size_t n) {
  while (n > 0) {
    const std::size_t take = std::min(n, RoundBytes - roundBytes_);
    add(item{LineView(reinterpret_cast<const unsigned char*>(p), take, 1), 0, take, take, 0, false, true});
    p += take;
    n -= take;
    if (roundBytes_ == RoundBytes || items_.size() == RoundItems) {
      if (auto s = runRound(); !s) return s;
    }
  }
  return base::Ok();
}

base::Status TextStream::Encoded(const LineView& line, std::size_t bytes, bool ending) {
  const std::size_t endBytes = !ending ? 0 : line.EndsCRLF() ? 2 : 1;
  const std::size_t per = MaxEncodedPerChar(line.Unit());
  const std::size_t n = line.Size();
  std::size_t from = 0;
  std::size_t left = bytes;  // of the characters from `from` on, as the caller counted them
  for (;;) {
    // Every item has a whole job's room in the buffer and in the round.
    if (RoundBuffer - roundRoom_ < JobBytes || RoundBytes - roundBytes_ < JobBytes) {
      if (auto s = runRound(); !s) return s;
    }
    const std::size_t room = per * (n - from) + endBytes;
    if (room <= JobBytes) {
      add(item{line, from, n, left + endBytes, room, ending, false});
      break;
    }
    // Too long for one job: as many characters as surely fit, counted
    // here, and the rest after them.
    const std::size_t take = std::min(n - from, JobBytes / per);
    const std::size_t size = EncodedSize(line, from, from + take);
    if (size > left) {
      return base::Fail(base::Error(fmt::format("write {}: a line counted {} bytes takes more", what_, bytes)));
    }
    add(item{line, from, from + take, size, per * take, false, false});
    from += take;
    left -= size;
  }
  if (items_.size() >= RoundItems) return runRound();
  return base::Ok();
}

base::Status TextStream::runRound() {
  // A save gives way to a request to end before each round: the text is
  // rescued instead, and the file it would replace is still whole.
  if (fd_ >= 0 && base::EndRequested()) return base::Fail(base::Wrap(base::ErrEndRequested, "write {}", what_));
  planJobs();
  const std::uint64_t end = out_ + roundBytes_;
  const bool onePiece = roundBytes_ == 0 || out_ / digestPiece == (end - 1) / digestPiece;
  const bool alone = jobs_.size() == 1 && onePiece;
  char* place = placeOfRound(alone);
  if (auto s = encodeRound(place); !s) return s;
  if (auto s = putOutRound(place, alone); !s) return s;
  out_ = end;
  items_.clear();
  roundRoom_ = roundBytes_ = 0;
  return base::Ok();
}

void TextStream::planJobs() {
  // The items in jobs, one after the other, each taking at most a job's
  // room in the buffer.
  jobs_.clear();
  job j;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (j.room + items_[i].room > JobBytes) {
      j.last = i;
      jobs_.push_back(j);
      j = job{i, i, j.out + j.room, 0};
    }
    j.room += items_[i].room;
  }
  j.last = items_.size();
  jobs_.push_back(j);
}

char* TextStream::placeOfRound(bool alone) {
  if (roundRoom_ == 0) return nullptr;
  if (buffer_) return buffer_.get();
  if (alone) {
    if (ownRoom_ < roundRoom_) {
      ownPlace_ = std::make_unique_for_overwrite<char[]>(roundRoom_);
      ownRoom_ = roundRoom_;
    }
    return ownPlace_.get();
  }
  std::size_t size = RoundBuffer;
  char* m = MapHuge(size);
  if (m == nullptr) throw std::bad_alloc();
  buffer_.reset(m);
  return m;
}

base::Status TextStream::encodeRound(char* place) {
  // Each item must take its count, whatever room the round has: the bytes
  // after it lie where the counts say, and a file must be as long as its
  // text counts. An item without room (no characters, no ending) takes
  // nothing, and is held to that without a place to encode into.
  std::vector<char> counted(jobs_.size(), 1);
  const auto encodeJob = [&](std::size_t k) {
    const job& jb = jobs_[k];
    char* out = place == nullptr ? nullptr : place + jb.out;
    for (std::size_t i = jb.first; i < jb.last; ++i) {
      const item& it = items_[i];
      if (it.still) continue;
      std::size_t n = 0;
      if (it.room > 0) {
        n = EncodeRange(it.line, it.from, it.to, out);
        if (it.ending) {
          if (it.line.EndsCRLF()) out[n++] = '\r';
          out[n++] = '\n';
        }
      }
      if (n != it.bytes) {
        counted[k] = 0;
        return;
      }
      if (n > 0) out += n;
    }
  };
  if (jobs_.size() == 1) {
    encodeJob(0);
  } else {
    crew().Run(jobs_.size(), encodeJob);
  }
  for (std::size_t k = 0; k < jobs_.size(); ++k) {
    if (counted[k] == 0)
      return base::Fail(base::Error(fmt::format("write {}: a line took other than its count", what_)));
  }
  return base::Ok();
}

base::Status TextStream::putOutRound(const char* place, bool alone) {
  // The round's bytes in order: the encoded items of a job lie one after
  // the other from its place, the still ones where they are.
  spans_.clear();
  spanStarts_.clear();
  std::size_t at = 0;
  for (const job& jb : jobs_) {
    const char* encoded = place == nullptr ? nullptr : place + jb.out;
    for (std::size_t i = jb.first; i < jb.last; ++i) {
      const item& it = items_[i];
      if (it.bytes == 0) continue;
      const char* p = it.still ? reinterpret_cast<const char*>(it.line.RunsOf().First.Chars) : encoded;
      if (!it.still) encoded += it.bytes;
      if (!spans_.empty() && spans_.back().p + spans_.back().n == p) {
        spans_.back().n += it.bytes;
      } else {
        spans_.push_back(span{p, it.bytes});
        spanStarts_.push_back(at);
      }
      at += it.bytes;
    }
  }
  // The pieces of the digest the round's bytes fall in; the first may have
  // begun in a round before.
  if (roundBytes_ == 0) return base::Ok();
  const std::uint64_t end = out_ + roundBytes_;
  const std::uint64_t firstPiece = out_ / digestPiece;
  const std::uint64_t lastPiece = (end - 1) / digestPiece;
  while (pieces_.size() <= lastPiece) pieces_.emplace_back();
  if (alone) {
    if (fd_ >= 0) {
      if (auto s = write(spans_); !s) return s;
    }
    hashPiece(firstPiece);
    return base::Ok();
  }
  // Job 0 writes; the others digest a piece each.
  base::Status wrote = base::Ok();
  crew().Run(1 + static_cast<std::size_t>(lastPiece - firstPiece + 1), [&](std::size_t k) {
    if (k == 0) {
      if (fd_ >= 0) wrote = write(spans_);
      return;
    }
    hashPiece(firstPiece + (k - 1));
  });
  return wrote;
}

void TextStream::hashPiece(std::uint64_t index) {
  const std::uint64_t end = out_ + roundBytes_;
  const std::uint64_t from = std::max<std::uint64_t>(out_, index * digestPiece);
  const std::uint64_t to = std::min<std::uint64_t>(end, (index + 1) * digestPiece);
  piece& p = pieces_[static_cast<std::size_t>(index)];
  digest(p, static_cast<std::size_t>(from - out_), static_cast<std::size_t>(to - out_));
  if (to == (index + 1) * digestPiece) {
    p.digest = p.hash.Final();
    p.done = true;
  }
}

void TextStream::digest(piece& p, std::size_t from, std::size_t to) const {
  // The span holding byte `from`, then on until `to`.
  std::size_t s =
      static_cast<std::size_t>(std::upper_bound(spanStarts_.begin(), spanStarts_.end(), from) - spanStarts_.begin()) -
      1;
  for (std::size_t at = from; at < to; ++s) {
    const std::size_t begin = at - spanStarts_[s];
    const std::size_t n = std::min(spans_[s].n - begin, to - at);
    p.hash.Update(std::string_view(spans_[s].p + begin, n));
    at += n;
  }
}

base::Status TextStream::write(const std::vector<span>& spans) {
  writes_.clear();
  std::uint64_t bytes = 0;
  for (const span& sp : spans) {
    writes_.push_back(iovec{const_cast<char*>(sp.p), sp.n});
    bytes += sp.n;
  }
  if (auto s = base::WriteAll(fd_, writes_, what_, probe_); !s) return s;
  written_ += bytes;
  base::AtStep(probe_, base::FileStep::RoundWritten, what_);
  // The disk takes the text while the rest of it is made and written, so
  // that the sync at the end waits for less. Where the writes began is
  // asked for only then: a small save never needs it. The writes moved
  // the descriptor's offset by what they took.
  if (written_ - startedOut_ >= writebackStep && !originKnown_) {
    originKnown_ = true;
    const off_t now = ::lseek(fd_, 0, SEEK_CUR);
    origin_ = now < 0 ? -1 : now - static_cast<off_t>(written_);
  }
  if (origin_ >= 0 && written_ - startedOut_ >= writebackStep) {
    base::StartWriteback(fd_, static_cast<std::uint64_t>(origin_) + startedOut_, written_ - startedOut_);
    startedOut_ = written_;
  }
  return base::Ok();
}

base::Expected<Buffer::Stamp> TextStream::Finish() {
  if (!items_.empty()) {
    if (auto s = runRound(); !s) return base::Fail(s.error());
  }
  if (out_ != handed_ || (fd_ >= 0 && written_ != handed_)) {
    return base::Fail(base::ShortWrite(what_, fd_ >= 0 ? written_ : out_, handed_));
  }
  std::vector<Sha256::Digest> digests;
  digests.reserve(pieces_.size());
  for (piece& p : pieces_) {
    // The last piece ends where the text does.
    if (!p.done) {
      p.digest = p.hash.Final();
      p.done = true;
    }
    digests.push_back(p.digest);
  }
  return Buffer::Stamp{handed_, digestOfPieces(std::move(digests), handed_)};
}

}  // namespace buffer

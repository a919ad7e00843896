// Saving: the text streamed from the line store to the file, through the
// file digest as it goes.
#include <optional>
#include <string>

#include "base/file.h"
#include "base/final_path.h"
#include "buffer/buffer.h"
#include "buffer/encoding.h"
#include "buffer/text_stream.h"

namespace buffer {

base::Expected<std::uint64_t> Buffer::streamText(TextStream* out) const {
  // Lines that lie as they were read go out from where they lie, with the
  // endings they were read with; those are the endings the text has, but
  // for the last line, which ends the text with a line break only when the
  // text says so. What each piece takes is counted here, from the lines,
  // so that the file can be held to the count whatever the stream does.
  const std::size_t last = lines_.size() - 1;
  static constexpr char lineFeed[] = "\n";
  std::uint64_t counted = 0;
  base::Status status = base::Ok();
  lines_.forEachStretch(
      [&](std::size_t first, std::size_t count, const char* p, std::size_t n) {
        if (!status) return;
        const bool isLast = first + count - 1 == last;
        const bool wantsEnding = !isLast || finalNewline_;
        const bool hasEnding = n > 0 && p[n - 1] == '\n';
        std::size_t keep = n;
        if (hasEnding && !wantsEnding) {
          --keep;
          if (keep > 0 && p[keep - 1] == '\r') --keep;
        }
        counted += keep;
        if (out != nullptr) status = out->Stable(p, keep);
        if (status && wantsEnding && !hasEnding) {
          counted += 1;
          if (out != nullptr) status = out->Stable(lineFeed, 1);
        }
      },
      [&](std::size_t i, const LineView& l) {
        if (!status) return;
        const bool ending = i < last || finalNewline_;
        const std::size_t size = EncodedSize(l);
        counted += size + (!ending ? 0 : l.EndsCRLF() ? 2 : 1);
        if (out != nullptr) status = out->Encoded(l, size, ending);
      });
  if (!status) return base::Fail(status.error());
  return counted;
}

base::Expected<Buffer::written> Buffer::putText(int fd, const std::string& what, base::Probe* probe) const {
  TextStream out(fd, what, probe);
  auto counted = streamText(&out);
  if (!counted) return base::Fail(counted.error());
  auto stamp = out.Finish();
  if (!stamp) return base::Fail(stamp.error());
  return written{*stamp, *counted};
}

Buffer::Stamp Buffer::currentStamp() const {
  // Digesting alone writes nothing and cannot fail.
  auto put = putText(-1, "");
  return put ? put->stamp : Stamp{};
}

// The text as the content of the file a save writes: put out through a
// TextStream, its length counted from the lines, and the file written
// over in place read back against the stamp of what was put out.
struct Buffer::saving : base::Content {
  explicit saving(const Buffer& b) : b(b) {}
  base::Expected<std::uint64_t> WriteTo(int fd, const std::string& what, base::Probe* probe) override {
    auto put = b.putText(fd, what, probe);
    if (!put) return base::Fail(put.error());
    stamp = put->stamp;
    return put->counted;
  }
  std::uint64_t Length() const override { return b.textLength(); }
  base::Expected<bool> HeldBy(int fd, const std::string& what, base::Probe* probe) const override {
    auto held = digestOf(fd, what, probe);
    if (!held) return base::Fail(held.error());
    return *held == stamp;
  }
  const Buffer& b;
  Stamp stamp;
};

std::uint64_t Buffer::textLength() const {
  auto n = streamText(nullptr);  // counting alone cannot fail
  return n ? *n : 0;
}

base::Expected<Saved> Buffer::SaveAs(const std::string& path, const std::string& file,
                                     const std::optional<base::FileStamp>& unchanged, base::Probe* probe) {
  saving text(*this);
  base::WriteOptions options;
  options.KeepMode = true;
  options.Unchanged = unchanged;
  options.Probe = probe;
  // The file that writing to path really replaces: its final target, which
  // need not exist yet, in a folder that must (the new file is made there,
  // so that a folder not there fails the save with ENOENT before anything
  // is written). The target its caller knows (a save under the name it
  // had) is taken while it is no link, which the save itself sees as it
  // looks at the file it replaces: no look of its own, and no walk along
  // the path. Only a link found there has the path resolved.
  std::string target = file;
  base::Expected<base::FileStamp> written;
  bool resolve = target.empty();
  if (!resolve) {
    options.LinkFails = true;
    written = base::WriteFileAtomicWith(target, defaultFileMode, text, options);
    resolve = !written && written.error().Is(base::ErrLinkFound);
  }
  if (resolve) {
    auto final = base::FinalPath(path);
    if (!final) return base::Fail(base::Wrap(final.error(), "buffer: save {}", path));
    target = std::move(*final);
    options.LinkFails = false;
    written = base::WriteFileAtomicWith(target, defaultFileMode, text, options);
  }
  if (!written) return base::Fail(base::Wrap(written.error(), "buffer: save {}", path));
  if (path != path_) path_ = path;
  modified_ = false;
  diskStamp_ = text.stamp;
  return Saved{std::move(target), *written};
}

base::Expected<Saved> Buffer::Save(base::Probe* probe) {
  if (path_.empty()) return base::Fail(ErrNoPath);
  return SaveAs(path_, {}, std::nullopt, probe);
}

}  // namespace buffer

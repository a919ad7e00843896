/*
 * Decides from the memory left whether a file's read may start and go on, and words the refusals,
 * which carry ErrTooBig so that callers can tell them from other errors.
 */
#include "buffer/read_room.h"

#include <fmt/format.h>

#include "base/memory.h"
#include "base/path.h"
#include "base/text.h"
#include "buffer/buffer.h"

namespace buffer {

std::optional<std::uint64_t> MemoryFreeForRead() { return base::MemoryLeft().Least(); }

std::optional<base::Error> RefusalBeforeRead(const std::string& path, std::uint64_t size,
                                             std::optional<std::uint64_t> free) {
  // The margin is compared first because the unsigned subtraction would wrap below it. Free memory
  // under the margin thus refuses even an empty file, while an unknown amount refuses nothing.
  if (!free || (*free >= memoryMargin && size <= *free - memoryMargin)) return std::nullopt;
  return base::Error(fmt::format("{} is {}; {} of memory is free", base::BaseName(path), base::SizeText(size),
                                 base::SizeText(*free)),
                     ErrTooBig);
}

bool RoomToGoOn(std::uint64_t rest) {
  const base::MemoryRoom room = base::MemoryLeft();
  // A figure that is not known never stops the read. Entry asked for the whole margin, so lines
  // may cost up to half of it beyond their bytes: with 100 MB read of 300, 200 MB and half the
  // margin must remain.
  if (room.Available && *room.Available < rest + memoryMargin / 2) return false;
  return !(room.AddressSpace && *room.AddressSpace < memoryMargin / 2);
}

base::Error RefusalDuringRead(const std::string& path, std::uint64_t size, std::optional<std::uint64_t> free) {
  const std::string name = base::BaseName(path);
  if (!free) {
    return base::Error(fmt::format("{} is {}; the memory ran out while it was read", name, base::SizeText(size)),
                       ErrTooBig);
  }
  return base::Error(fmt::format("{} is {}; its text takes more than the {} of memory that was free", name,
                                 base::SizeText(size), base::SizeText(*free)),
                     ErrTooBig);
}

}  // namespace buffer

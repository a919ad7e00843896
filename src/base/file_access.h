#pragma once
// Who may read and change a file, as far as a new file that replaces it
// must carry it on: its owner and group, its access list and its other
// extended attributes (labels, the user's own notes). A save that renames a
// new file over the old one gives the new file all of these first; where
// it cannot, the save writes over the old file instead, which keeps them.

#include <sys/stat.h>

namespace base {

// Gives the new file open as to what the old file open as from (status old)
// has: the owner and group, then every extended attribute listed on the old
// file (its access list among them), and no access list where the old file
// has none, so that one the folder's default put on the new file goes. The
// permission bits are left to the caller, who sets them last. False when
// something cannot be given (an owner or a group the user may not give, an
// attribute the user may not set or the file system refuses, the old file's
// attributes unreadable); the new file then holds part of it at most. A
// file system that has no extended attributes at all is no such failure.
bool GiveAccess(int from, const struct stat& old, int to);

}  // namespace base

#pragma once
// A Document is what an editing window knows of the file it holds beyond
// the text: which file its path named when it was opened or saved (its
// key), which file the path names now, and which version of that file the
// text is. There is one per editing window, owned by the Documents helper,
// and nothing else keeps any of it: the buffer keeps its text, its path and
// the digest of the bytes it last read or saved, and the watcher only the
// stamp it last saw at the path.

#include <string>

#include "base/file_stamp.h"
#include "buffer/buffer.h"
#include "editor/view.h"
#include "ui/desktop.h"

namespace app {

struct Document {
  ui::Window* Window = nullptr;
  editor::View* View = nullptr;
  // The final path (base::ResolvePath) of the file the path named when the
  // window opened it or saved under it: the watcher and the language server
  // know the document by it, and a window for the same file is this one.
  // Empty for an untitled window.
  std::string Key;
  // The file the path names now, as the watcher last saw it: Key unless a
  // link along the path has been pointed elsewhere since. A save under the
  // buffer's own name writes it.
  std::string NamedNow;
  // The version of its file the window holds: the status of the file as
  // the last open, reload or save read or wrote it, taken from the
  // descriptor it went through (see buffer::Open). The empty stamp for a
  // file not there when opened, and for an untitled window.
  base::FileStamp Version;

  buffer::Buffer& Buffer() const { return View->Buffer(); }
  // The path the window was opened or saved under: the buffer's own.
  const std::string& Path() const { return View->Buffer().Path(); }
  bool Named() const { return !Key.empty(); }
};

}  // namespace app

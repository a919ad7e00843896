#pragma once
// What a prompt is made of before it is sent: folded pastes (a token in the
// input that stands for a long pasted text) and mentions (a project file
// named after "@"), and the content blocks the prompt turn sends: text
// blocks, with the pastes put back in, and one block per mentioned file,
// its text embedded when the agent accepts that, else a link to it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "acp/wire.h"
#include "base/error.h"
#include "base/uri.h"

namespace acp {

struct Paste {
  std::string Token;  // what stands in the input
  std::string Text;   // what it stands for
};

struct Mention {
  std::string Name;  // the path relative to the project folder, as typed after "@"
  std::string Path;  // the full path

  // The file's URI, escaped so that any name reaches the agent as this file.
  std::string URI() const { return base::PathToURI(Path); }
};

using ReadFunc = std::function<base::Expected<std::string>(const std::string& path)>;

// The prompt's blocks: the text cut at every "@NAME" of a mention (the
// longest name wins, and it must be followed by white space or the end).
std::vector<ContentBlock> blocksFor(std::string_view text, const std::vector<Mention>& mentions, bool embed,
                                    const ReadFunc& read);
// Each paste's token replaced by its text inside the text blocks.
std::vector<ContentBlock> expandPastes(std::vector<ContentBlock> blocks, const std::vector<Paste>& pastes);
// A file's MIME type by its extension ("text/plain" when unknown).
std::string mimeOf(std::string_view path);
// The type the system's MIME table gives an extension such as ".html", or
// the empty text.
std::string systemMimeType(std::string_view extension);

}  // namespace acp

/*
 * Turns a typed prompt into the content blocks sent to an agent and finds the MIME type of each
 * mentioned file. blocksFor scans the text once and cuts it at mentions; each cut becomes an
 * embedded file or a link, typed by mimeOf, which tries the built-in list before the system's
 * table. expandPastes is a separate pass over finished blocks. The system's table is the only
 * state kept between calls.
 */
#include "acp/prompt.h"

#include <mutex>
#include <unordered_map>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"

namespace acp {

namespace {

struct knownType {
  std::string_view ext;
  std::string_view type;
};

constexpr knownType knownTypes[] = {
    {".go", "text/x-go"},          {".rs", "text/x-rust"},       {".py", "text/x-python"},
    {".mbt", "text/x-moonbit"},    {".golo", "text/x-golo"},     {".js", "text/javascript"},
    {".mjs", "text/javascript"},   {".ts", "text/typescript"},   {".md", "text/markdown"},
    {".toml", "application/toml"}, {".yaml", "application/yaml"}, {".yml", "application/yaml"},
    {".json", "application/json"}, {".sh", "text/x-shellscript"}, {".txt", "text/plain"},
};

// The system's table, /etc/mime.types: a type followed by its extensions.
const std::unordered_map<std::string, std::string>& systemTable() {
  // call_once lets several threads ask at the same time while one fills the table. A missing file
  // also counts as done: the table stays empty and the file is not tried again.
  static std::once_flag once;
  static std::unordered_map<std::string, std::string> table;
  std::call_once(once, [] {
    auto data = base::ReadFile("/etc/mime.types");
    if (!data) return;
    std::string_view rest = *data;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      // The line "text/html html htm # note" loses its comment, splits into three words and gives
      // ".html" and ".htm" the type "text/html".
      if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
      std::vector<std::string_view> words;
      std::size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
      }
      for (std::size_t w = 1; w < words.size(); ++w) {
        // The first type listed for an extension stays, as try_emplace leaves an existing key
        // alone. Both strings are copies, because the words are views into data, which ends with
        // this lambda.
        table.try_emplace("." + base::ToLowerASCII(words[w]), std::string(words[0]));
      }
    }
  });
  return table;
}

bool endsMention(std::string_view text, std::size_t at) {
  return at == text.size() || text[at] == ' ' || text[at] == '\t' || text[at] == '\n';
}

ContentBlock resourceBlock(const Mention& m, bool embed, const ReadFunc& read) {
  const std::string type = mimeOf(m.Path);
  if (embed && read) {
    // A read that fails is no error for the prompt: control falls through to the link below.
    if (auto text = read(m.Path)) {
      ContentBlock b;
      b.Type = "resource";
      b.Resource = EmbeddedResource{m.URI(), type, std::move(*text)};
      return b;
    }
  }
  ContentBlock b;
  b.Type = "resource_link";
  b.URI = m.URI();
  b.Name = m.Name;
  b.MimeType = type;
  return b;
}

ContentBlock textBlock(std::string text) {
  ContentBlock b;
  b.Type = "text";
  b.Text = std::move(text);
  return b;
}

}  // namespace

std::string systemMimeType(std::string_view extension) {
  const auto& table = systemTable();
  auto it = table.find(base::ToLowerASCII(extension));
  return it == table.end() ? std::string() : it->second;
}

std::string mimeOf(std::string_view path) {
  const std::string ext = base::ToLowerASCII(base::Extension(path));
  for (const knownType& k : knownTypes) {
    if (k.ext == ext) return std::string(k.type);
  }
  std::string type = ext.empty() ? std::string() : systemMimeType(ext);
  // "text/html; charset=utf-8" is cut to "text/html".
  if (auto semi = type.find(';'); semi != std::string::npos) type = std::string(base::TrimSpace(type.substr(0, semi)));
  return type.empty() ? "text/plain" : type;
}

std::vector<ContentBlock> blocksFor(std::string_view text, const std::vector<Mention>& mentions, bool embed,
                                    const ReadFunc& read) {
  std::vector<ContentBlock> blocks;
  std::string pending;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '@') {
      const Mention* best = nullptr;
      for (const Mention& m : mentions) {
        const std::string_view rest = text.substr(i + 1);
        if (!rest.starts_with(m.Name) || !endsMention(text, i + 1 + m.Name.size())) continue;
        // With the names "a" and "a b", the text "@a b" matches both, and the longer is taken
        // whatever their order in mentions.
        if (best == nullptr || m.Name.size() > best->Name.size()) best = &m;
      }
      if (best != nullptr) {
        if (!pending.empty()) blocks.push_back(textBlock(std::move(pending)));
        pending.clear();
        blocks.push_back(resourceBlock(*best, embed, read));
        // In "see @a.py ok" the "@" is at 4 and the name has 4 characters, so the scan goes on at
        // 9, and the blank there opens the next text block.
        i += 1 + best->Name.size();
        continue;
      }
    }
    pending += text[i];
    ++i;
  }
  if (!pending.empty()) blocks.push_back(textBlock(std::move(pending)));
  return blocks;
}

std::vector<ContentBlock> expandPastes(std::vector<ContentBlock> blocks, const std::vector<Paste>& pastes) {
  for (const Paste& p : pastes) {
    if (p.Token.empty()) continue;
    for (ContentBlock& b : blocks) {
      if (b.Type != "text") continue;
      std::string out;
      std::size_t start = 0;
      for (std::size_t at; (at = b.Text.find(p.Token, start)) != std::string::npos; start = at + p.Token.size()) {
        out.append(b.Text, start, at - start);
        out += p.Text;
      }
      // start leaves 0 only after a match, since the token is not empty; a block without the token
      // stays as it is.
      if (start == 0) continue;
      out.append(b.Text, start);
      b.Text = std::move(out);
    }
  }
  return blocks;
}

}  // namespace acp

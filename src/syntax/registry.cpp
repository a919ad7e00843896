/*
 * Keeps the table of languages, chooses one for a file and colours text with it. Register must run
 * before any lookup can succeed. A file's language is sought by extension, then by file name, then
 * by the interpreter on its first line, and an empty Language means none matched. Line splitting
 * for text without a scanner also lives here.
 */
#include "syntax/registry.h"

#include <map>

#include "base/path.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace syntax {

namespace {

// The one table of languages. A function-local object, so that nothing
// depends on the order in which static objects are constructed; it is only
// ever filled by explicit Register calls.
std::map<std::string, Definition>& registry() {
  static std::map<std::string, Definition> table;
  return table;
}

Language languageByExtension(std::string_view ext) {
  Language found;
  if (ext.empty()) return found;
  for (const auto& [name, d] : registry()) {
    for (const auto& e : d.Extensions) {
      // The loop does not stop at a match, so if two languages claim an extension, the one later
      // in name order wins. The comparison is exact and the caller passes lower case, so
      // extensions must be registered in lower case.
      if (e == ext) found = d.Language;
    }
  }
  return found;
}

Language languageByFilename(std::string_view name) {
  const std::string lower = base::ToLowerASCII(name);
  // The stem ends at the first dot, so "Dockerfile.dev" can match the name "dockerfile". For a
  // name such as ".bashrc" it is empty, and only the full name is compared.
  const std::string_view stem = std::string_view(lower).substr(0, lower.find('.'));
  Language found;
  for (const auto& [key, d] : registry()) {
    for (const auto& f : d.Filenames) {
      const std::string want = base::ToLowerASCII(f);
      if (want.empty()) continue;
      if (want == lower || (!stem.empty() && want == stem)) found = d.Language;
    }
  }
  return found;
}

// The fields of s between runs of white space, Unicode's included.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, start = 0;
  bool in = false;
  while (pos < s.size()) {
    // Decoding moves pos past the character, so its start is kept to end or begin a field there.
    const std::size_t at = pos;
    const char32_t r = base::DecodeRune(s, pos);
    if (base::IsSpace(r)) {
      if (in) out.push_back(s.substr(start, at - start));
      in = false;
    } else if (!in) {
      in = true;
      start = at;
    }
  }
  if (in) out.push_back(s.substr(start));
  return out;
}

Language languageByShebang(std::string_view firstLine) {
  if (firstLine.size() <= 1 || !firstLine.starts_with("#!")) return {};
  // Each field is tried, not just the first: "#!/usr/bin/env bash" yields "env", then "bash". Here
  // the first match wins.
  for (std::string_view field : fields(firstLine)) {
    const auto slash = field.rfind('/');
    const std::string_view interpreter = slash == std::string_view::npos ? field : field.substr(slash + 1);
    for (const auto& [key, d] : registry()) {
      for (const auto& s : d.Shebangs) {
        if (s == interpreter) return d.Language;
      }
    }
  }
  return {};
}

}  // namespace

void Register(Definition d) {
  // The key is copied out before d is moved from. Registering a name again replaces its
  // definition.
  std::string name = d.Language.Name;
  registry()[std::move(name)] = std::move(d);
}

std::vector<Language> Registered() {
  std::vector<Language> out;
  out.reserve(registry().size());
  for (const auto& [name, d] : registry()) out.emplace_back(name);
  return out;
}

const Definition* Lookup(const Language& language) {
  const auto it = registry().find(language.Name);
  // The pointer stays good while other languages are added, since a map does not move its entries;
  // registering the same name again changes what it points to.
  return it == registry().end() ? nullptr : &it->second;
}

Language LanguageOf(std::string_view path, std::string_view firstLine) {
  const std::string name = base::BaseName(path);
  const std::string ext = base::ToLowerASCII(base::Extension(name));
  if (Language l = languageByExtension(ext); !l.Empty()) return l;
  if (Language l = languageByFilename(name); !l.Empty()) return l;
  return languageByShebang(firstLine);
}

std::vector<SpanList> Highlight(const Language& language, std::string_view src) {
  if (const Definition* d = Lookup(language)) {
    if (d->Highlight) return d->Highlight(src);
    if (d->ScanLine) return ScanLines(src, d->ScanLine);
  }
  // An unknown language still gets one empty list per line, so results can be indexed by line.
  return std::vector<SpanList>(static_cast<std::size_t>(NewLineIndex(src).Count()));
}

LineIndex NewLineIndex(std::string_view src) {
  LineIndex ix;
  ix.src = src;
  ix.starts.push_back(0);
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '\n') ix.starts.push_back(i + 1);
  }
  ix.runeLens.reserve(ix.starts.size());
  for (std::size_t l = 0; l < ix.starts.size(); ++l) {
    const std::size_t begin = ix.starts[l];
    std::size_t end = src.size();
    if (l + 1 < ix.starts.size()) {
      end = ix.starts[l + 1] - 1;  // the LF
      // A CR is dropped only before an LF. The bound keeps an empty line from looking at the
      // character before its start.
      if (end > begin && src[end - 1] == '\r') --end;
    }
    ix.runeLens.push_back(static_cast<int>(base::CountRunes(src.substr(begin, end - begin))));
  }
  return ix;
}

}  // namespace syntax

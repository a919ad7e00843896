/*
 * Finds the one or two places of a kind's file, reads and checks what stands there, and creates
 * the project's file. Load sends each text through ParseTOML, then checkKeys when the kind has an
 * Only list, then the caller's function, so a caller sees a document only once its keys have
 * passed. The key check walks the document alongside the tree of Key and keeps a single candidate,
 * the stray key with the lowest position in the text. Paths are built from the folder and kind
 * fixed in the constructor.
 */
#include "projectfile/file.h"

#include <cerrno>
#include <cstdint>
#include <tuple>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "projectfile/projectfile.h"
#include "projectfile/toml.h"

namespace projectfile {

namespace {

// The first key in document order that the kind does not have.
struct strayKey {
  std::string name;
  std::tuple<std::uint32_t, std::uint32_t> at{UINT32_MAX, UINT32_MAX};

  void consider(std::string shown, const toml::key& k) {
    const auto pos = std::make_tuple(k.source().begin.line, k.source().begin.column);
    // Line is compared before column, so (2, 9) comes before (3, 1); the initial maximum loses to
    // any real position.
    if (pos < at) {
      at = pos;
      name = std::move(shown);
    }
  }
};

const Key* find(const std::vector<Key>& keys, std::string_view name) {
  for (const Key& k : keys) {
    if (k.Name == name) return &k;
  }
  return nullptr;
}

// Walks t against keys. A value of the wrong kind under a known key (a
// string where tables belong) is the reader's to report, so only tables are
// looked into.
void strays(const toml::table& t, const std::vector<Key>& keys, const std::string& prefix, strayKey& first) {
  // A toml++ table iterates in sorted key order, not text order, so the walk goes on after a stray
  // key and lets consider pick the earliest.
  for (const auto& [k, v] : t) {
    const std::string shown = prefix + KeyPart(k.str());
    const Key* known = find(keys, k.str());
    if (known == nullptr) {
      first.consider(shown, k);
      // Nothing below an unknown key is looked at: with [other] and [other.deeper], just "other"
      // is reported.
      continue;
    }
    if (known->Keys.empty()) continue;
    if (const toml::table* inner = v.as_table()) {
      strays(*inner, known->Keys, shown + ".", first);
    } else if (const toml::array* a = v.as_array()) {
      for (const toml::node& item : *a) {
        // Elements share the array's prefix without an index, so a stray z in the second table of
        // r.list is shown as "r.list.z".
        if (const toml::table* inner = item.as_table()) strays(*inner, known->Keys, shown + ".", first);
      }
    }
  }
}

base::Status checkKeys(const toml::table& doc, const std::vector<Key>& keys) {
  strayKey first;
  strays(doc, keys, "", first);
  // An empty name can stand for "none found" because KeyPart shows even the empty key as two
  // quotes.
  if (first.name.empty()) return base::Ok();
  return base::Fail(base::Errorf("{} is not a key this file has", first.name));
}

}  // namespace

std::string KeyPart(std::string_view part) {
  if (part.empty()) return "\"\"";
  for (const char c : part) {
    const bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
    // Quoting keeps a key such as a.b from reading as two parts.
    if (!bare) return base::Quote(part);
  }
  return std::string(part);
}

File::File(const profile::Profile& p, Kind kind) : configDir_(p.ProjectDir()), kind_(std::move(kind)) {}

std::string File::Path(const std::string& projectDir) const {
  return base::JoinPath({projectDir, configDir_, kind_.Name});
}

std::string File::Relative() const { return base::JoinPath({configDir_, kind_.Name}); }

std::string File::UserPath() const {
  if (kind_.UserDir.empty()) return std::string();
  return base::JoinPath({kind_.UserDir, kind_.Name});
}

std::string File::UserPathShown() const {
  std::string path = UserPath();
  return path.empty() ? std::string(NoUserDir) : path;
}

bool File::Exists(const std::string& projectDir) const {
  auto fi = base::Stat(Path(projectDir));
  return fi && fi->IsRegular;
}

base::Status File::Load(const std::string& projectDir, const DocumentFunc& each) const {
  // The user's document is handed over first, so a caller that merges in this order lets the
  // project's records replace the user's.
  for (const std::string& path : {UserPath(), Path(projectDir)}) {
    if (path.empty()) continue;
    auto data = base::ReadFile(path);
    if (!data) {
      // Neither file has to be there.
      if (base::HasErrno(data.error(), ENOENT)) continue;
      return base::Fail(base::Wrap(data.error(), "reading {}", path));
    }
    auto doc = ParseTOML(*data);
    if (!doc) return base::Fail(base::Wrap(doc.error(), "reading {}", path));
    if (kind_.Only) {
      if (auto st = checkKeys(*doc, *kind_.Only); !st) return base::Fail(base::Wrap(st.error(), "reading {}", path));
    }
    // The status goes back unwrapped, so each has to name the path itself. The Document is a
    // temporary: pointers into its table must not outlive the call.
    if (auto st = each(Document{path, std::move(*doc)}); !st) return st;
  }
  return base::Ok();
}

std::pair<std::string, base::Status> File::Create(const std::string& projectDir, std::string_view text) const {
  std::string path = Path(projectDir);
  if (Exists(projectDir)) return {path, base::Fail(base::Annotate(kind_.Exists, "{}", path))};
  base::Status st = Write(path, text);
  return {std::move(path), std::move(st)};
}

}  // namespace projectfile

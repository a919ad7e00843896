/*
 * Reads snippets from TOML documents, merges them into one list and hands them out in groups for a
 * language. Load passes each document it is given through decode, which fills the records and has
 * usable check them, and then merges by group and name. An error in a document fails the whole
 * load, so a List is never built from part of the input.
 */
#include "snippets/snippets.h"

#include "base/path.h"
#include "base/text.h"
#include "projectfile/file.h"
#include "projectfile/toml.h"

namespace snippets {

namespace {

// The name is checked first because the message about a missing body quotes it; a nameless snippet
// is given by its position, counted from 1.
base::Status usable(const std::vector<Snippet>& list, const std::string& path) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].Name.empty()) return base::Fail(base::Errorf("reading {}: snippet {} has no name", path, i + 1));
    if (list[i].Body.empty()) {
      return base::Fail(base::Errorf("reading {}: snippet {} has no body", path, base::Quote(list[i].Name)));
    }
  }
  return base::Ok();
}

base::Expected<std::vector<Snippet>> decode(const projectfile::Document& doc) {
  std::vector<Snippet> list;
  auto read = projectfile::ReadRecords(doc.Table, doc.Path, "snippet", [&](const toml::table& t, const std::string& at) {
    // The reference holds only within this call: adding the next record may move the vector's
    // elements.
    Snippet& s = list.emplace_back();
    for (auto st : {projectfile::ReadString(t, "name", at + "name", s.Name),
                    projectfile::ReadString(t, "body", at + "body", s.Body),
                    projectfile::ReadString(t, "group", at + "group", s.Group),
                    projectfile::ReadStringList(t, "languages", at + "languages", s.Languages)}) {
      if (!st) return st;
    }
    return base::Ok();
  });
  if (!read) return base::Fail(read.error());
  if (auto st = usable(list, doc.Path); !st) return base::Fail(st.error());
  return list;
}

}  // namespace

projectfile::File File(const profile::Profile& p) {
  return projectfile::File(p, {"snippets.toml", UserDir(p), ErrExists});
}

// No languages means every language; otherwise the match is exact, including case.
bool Snippet::appliesTo(std::string_view language) const {
  if (Languages.empty()) return true;
  for (const auto& l : Languages) {
    if (l == language) return true;
  }
  return false;
}

// Groups appear in the order of their first matching snippet, and one without a match is left out.
std::vector<Group> List::Groups(std::string_view language) const {
  std::vector<Group> groups;
  for (const Snippet& s : snippets_) {
    if (!s.appliesTo(language)) continue;
    // Snippets without a group join those that name DefaultGroup, but only here: the merge in Load
    // compares groups as written, so the two do not replace each other.
    const std::string_view name = s.Group.empty() ? DefaultGroup : std::string_view(s.Group);
    // Looked up again for each snippet, because a pointer kept from an earlier round could dangle
    // once emplace_back moves the groups.
    Group* g = nullptr;
    for (auto& existing : groups) {
      if (existing.Name == name) g = &existing;
    }
    if (g == nullptr) g = &groups.emplace_back(Group{std::string(name), {}});
    g->Snippets.push_back(s);
  }
  return groups;
}

std::string UserDir(const profile::Profile& p) {
  const std::string v = base::Getenv(p.SnippetDirEnvVar().c_str());
  // A variable set to nothing counts as unset.
  if (!v.empty()) return v;
  return p.UserDir();
}

std::string UserPath(const profile::Profile& p) { return File(p).UserPath(); }

std::string ProjectPath(const profile::Profile& p, const std::string& projectDir) {
  return File(p).Path(projectDir);
}

bool Exists(const profile::Profile& p, const std::string& projectDir) { return File(p).Exists(projectDir); }

base::Expected<List> Load(const profile::Profile& p, const std::string& projectDir) {
  std::vector<Snippet> all;
  auto st = File(p).Load(projectDir, [&](const projectfile::Document& doc) -> base::Status {
    auto got = decode(doc);
    if (!got) return base::Fail(got.error());
    // A later snippet of the same group and name (as written, within one
    // file too) takes the earlier one's place.
    projectfile::Merge(all, std::move(*got),
                       [](const Snippet& a, const Snippet& b) { return a.Group == b.Group && a.Name == b.Name; });
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  return List(std::move(all));
}

std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir) {
  const projectfile::File file = File(p);
  return file.Create(projectDir, base::Sprintf(p.Templates.Snippets, {DefaultGroup, file.UserPathShown()}));
}

}  // namespace snippets

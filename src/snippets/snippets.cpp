#include "snippets/snippets.h"

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "projectfile/projectfile.h"
#include "projectfile/toml.h"

namespace snippets {

namespace {

constexpr std::string_view noUserDir = "(no configuration directory on this system)";

bool exists(const std::string& path) {
  auto fi = base::Stat(path);
  return fi && fi->IsRegular;
}

base::Status usable(const std::vector<Snippet>& list, const std::string& path) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].Name.empty()) return base::Fail(base::Errorf("reading {}: snippet {} has no name", path, i + 1));
    if (list[i].Body.empty()) {
      return base::Fail(base::Errorf("reading {}: snippet {} has no body", path, base::Quote(list[i].Name)));
    }
  }
  return base::Ok();
}

base::Expected<std::vector<Snippet>> loadFile(const std::string& path) {
  auto data = projectfile::Read(path);
  if (!data) return base::Fail(data.error());
  std::vector<Snippet> list;
  auto read = projectfile::ReadRecords(*data, path, "snippet", [&](const toml::table& t, const std::string& at) {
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
  if (auto st = usable(list, path); !st) return base::Fail(st.error());
  return list;
}

std::size_t indexOf(const std::vector<Snippet>& list, const Snippet& s) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].Group == s.Group && list[i].Name == s.Name) return i;
  }
  return list.size();
}

// A later snippet of the same group and name (as written) takes the earlier
// one's place.
void merge(std::vector<Snippet>& into, std::vector<Snippet> more) {
  for (Snippet& s : more) {
    const std::size_t at = indexOf(into, s);
    if (at < into.size()) {
      into[at] = std::move(s);
    } else {
      into.push_back(std::move(s));
    }
  }
}

std::string userPathComment(const profile::Profile& p) {
  const std::string path = UserPath(p);
  return path.empty() ? std::string(noUserDir) : path;
}

std::string templateText(const profile::Profile& p) {
  return base::Sprintf(p.Templates.Snippets, {DefaultGroup, userPathComment(p)});
}

}  // namespace

bool Snippet::appliesTo(std::string_view language) const {
  if (Languages.empty()) return true;
  for (const auto& l : Languages) {
    if (l == language) return true;
  }
  return false;
}

std::vector<Group> List::Groups(std::string_view language) const {
  std::vector<Group> groups;
  for (const Snippet& s : snippets_) {
    if (!s.appliesTo(language)) continue;
    const std::string_view name = s.Group.empty() ? DefaultGroup : std::string_view(s.Group);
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
  if (!v.empty()) return v;
  return p.UserDir();
}

std::string UserPath(const profile::Profile& p) {
  const std::string dir = UserDir(p);
  if (dir.empty()) return "";
  return base::JoinPath({dir, "snippets.toml"});
}

std::string ProjectPath(const profile::Profile& p, const std::string& projectDir) {
  return base::JoinPath({projectDir, p.ProjectDir(), "snippets.toml"});
}

bool Exists(const profile::Profile& p, const std::string& projectDir) { return exists(ProjectPath(p, projectDir)); }

base::Expected<List> Load(const profile::Profile& p, const std::string& projectDir) {
  std::vector<Snippet> all;
  std::vector<std::string> paths;
  if (std::string user = UserPath(p); !user.empty()) paths.push_back(std::move(user));
  paths.push_back(ProjectPath(p, projectDir));
  for (const auto& path : paths) {
    auto got = loadFile(path);
    if (!got) return base::Fail(got.error());
    merge(all, std::move(*got));
  }
  return List(std::move(all));
}

std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir) {
  std::string path = ProjectPath(p, projectDir);
  if (exists(path)) return {path, base::Fail(base::Annotate(ErrExists, "{}", path))};
  base::Status st = projectfile::Write(path, templateText(p));
  return {std::move(path), std::move(st)};
}

}  // namespace snippets

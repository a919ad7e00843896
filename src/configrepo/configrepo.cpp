/*
 * Turns the web address of a repository into its parts and its clone addresses, and matches a
 * branch or tag against git's own list. Parse cuts the URL's path at a tree marker and takes the
 * one segment after it as the ref, which is only a first guess. Load hands that guess to loadFrom;
 * resolveRef can later join ref and path again and cut them anew, using the names parseRefs reads
 * from git. None of these functions keeps state between calls.
 */
#include "configrepo/configrepo.h"

#include <fmt/format.h>

#include "base/text.h"
#include "configrepo/url.h"

namespace configrepo {

namespace {

std::string joinSlash(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

struct marker {
  std::size_t at = 0;    // index of its first segment
  std::size_t size = 0;  // 0: none
};

// The first tree marker from the third segment on: "-" then "tree" or
// "blob"; "src" then "branch", "tag" or "commit"; or a lone "tree" or "blob".
marker treeMarker(const std::vector<std::string>& seg) {
  // Starting at 2 leaves room for an owner and a repository: in o/tree/x the "tree" at index 1 is
  // passed over and x becomes the repository. The two-segment forms are tried first, so "-" is
  // never taken for a repository name when "tree" follows it.
  for (std::size_t i = 2; i < seg.size(); ++i) {
    const bool hasNext = i + 1 < seg.size();
    if (seg[i] == "-" && hasNext && (seg[i + 1] == "tree" || seg[i + 1] == "blob")) return {i, 2};
    if (seg[i] == "src" && hasNext && (seg[i + 1] == "branch" || seg[i + 1] == "tag" || seg[i + 1] == "commit")) {
      return {i, 2};
    }
    if (seg[i] == "tree" || seg[i] == "blob") return {i, 1};
  }
  return {};
}

std::string_view trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

base::Expected<Source> Parse(const std::string& rawURL) {
  const std::string_view text = base::TrimSpace(rawURL);
  auto u = parseURL(text);
  if (!u) return base::Fail(base::Wrap(u.error(), "configrepo: {} is not a URL", base::Quote(rawURL)));
  if ((u->Scheme != "https" && u->Scheme != "http") || u->Host.empty()) {
    return base::Fail(base::Errorf("configrepo: {} is not an https URL of a repository", base::Quote(rawURL)));
  }
  // Without the trim, a trailing slash would give an empty last segment, which would then be taken
  // for the repository.
  const std::vector<std::string> seg = base::Split(trimSlashes(u->Path), '/');
  if (seg.size() < 2 || seg[0].empty() || seg[1].empty()) {
    return base::Fail(base::Errorf("configrepo: {} names no repository (want https://host/owner/repo/\u2026)",
                                   base::Quote(rawURL)));
  }
  std::size_t repo = seg.size() - 1;
  std::size_t restFrom = seg.size();
  if (const marker m = treeMarker(seg); m.size > 0) {
    // For g/s/r/-/tree/rel/conf the marker is at 3 with size 2: the repository is segment 2, the
    // owner g/s, and the rest starts at 5 with rel.
    repo = m.at - 1;
    restFrom = m.at + m.size;
  }
  Source s;
  s.Host = u->Host;
  s.Owner = joinSlash(seg, 0, repo);
  s.Repo = seg[repo];
  if (s.Repo.size() > 4 && s.Repo.ends_with(".git")) s.Repo.resize(s.Repo.size() - 4);
  if (restFrom < seg.size()) {
    s.Ref = seg[restFrom];
    s.Path = joinSlash(seg, restFrom + 1, seg.size());
  }
  return s;
}

std::vector<std::string> Source::CloneURLs() const {
  const std::string tail = fmt::format("/{}/{}.git", Owner, Repo);
  return {"https://" + Host + tail, "https://git." + Host + tail};
}

base::Expected<Result> Load(const base::Context& ctx, const profile::Profile& p, const std::string& rawURL,
                            const std::string& dest) {
  auto src = Parse(rawURL);
  if (!src) return base::Fail(src.error());
  return loadFrom(ctx, p, src->CloneURLs(), *src, dest);
}

std::vector<std::string> parseRefs(const std::string& output) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // After a final newline start equals the size; the empty line seen then has no tab and is
  // skipped.
  while (start <= output.size()) {
    std::size_t nl = output.find('\n', start);
    if (nl == std::string::npos) nl = output.size();
    std::string_view line(output.data() + start, nl - start);
    start = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view ref = line.substr(tab + 1);
    // git lists an annotated tag a second time with "^{}" for the object it points at; the name is
    // already taken.
    if (ref.ends_with("^{}")) continue;
    for (const std::string_view prefix : {"refs/heads/", "refs/tags/"}) {
      if (ref.starts_with(prefix)) names.emplace_back(ref.substr(prefix.size()));
    }
  }
  return names;
}

resolved resolveRef(const std::vector<std::string>& refs, const std::string& ref, const std::string& path) {
  if (ref.empty()) return {"", path};
  const std::string wanted = path.empty() ? ref : ref + "/" + path;
  const std::string* best = nullptr;
  for (const auto& name : refs) {
    // The "/" test stops "main" from fitting "mainline".
    const bool fits = name == wanted || (wanted.size() > name.size() && wanted.starts_with(name) &&
                                         wanted[name.size()] == '/');
    if (fits && (best == nullptr || name.size() > best->size())) best = &name;
  }
  // An unlisted name goes back unchanged, so the clone fails on the name that was asked for.
  if (best == nullptr) return {ref, path};
  std::string rest = wanted.substr(best->size());
  if (!rest.empty()) rest.erase(0, 1);
  return {*best, rest};
}

}  // namespace configrepo

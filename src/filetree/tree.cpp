#include "filetree/tree.h"

#include <algorithm>
#include <map>

#include "base/file.h"
#include "base/path.h"

namespace filetree {

std::vector<Node> readChildren(const std::string& folder) {
  std::vector<Node> out;
  auto names = base::ReadDirNames(folder);
  if (!names) return out;
  out.reserve(names->size());
  for (std::string& name : *names) {
    if (name == ".git") continue;
    std::string path = base::JoinPath({folder, name});
    // The entry's own kind: a link to a folder is shown, and opened, as a
    // file, so the tree never follows a link into a loop.
    const auto info = base::Lstat(path);
    const bool dir = info && info->IsDir && !info->IsSymlink;
    out.emplace_back(std::move(name), std::move(path), dir);
  }
  // The names came in byte order; the folders move to the front.
  std::stable_partition(out.begin(), out.end(), [](const Node& n) { return n.IsDir(); });
  return out;
}

void Node::Expand() {
  if (!isDir_) return;
  if (!loaded_) {
    children_ = readChildren(path_);
    loaded_ = true;
  }
  expanded_ = true;
}

void Node::Toggle() {
  if (expanded_) {
    Collapse();
  } else {
    Expand();
  }
}

void Node::refresh() {
  if (!isDir_ || !loaded_) return;
  std::map<std::string, Node*> before;
  for (Node& c : children_) {
    if (c.isDir_) before.emplace(c.name_, &c);
  }
  std::vector<Node> fresh = readChildren(path_);
  for (Node& c : fresh) {
    if (!c.isDir_) continue;
    auto it = before.find(c.name_);
    if (it == before.end()) continue;
    Node& old = *it->second;
    c.expanded_ = old.expanded_;
    c.loaded_ = old.loaded_;
    c.children_ = std::move(old.children_);
    c.refresh();
  }
  children_ = std::move(fresh);
}

namespace {

void appendRows(Node& n, int depth, std::vector<Row>& rows) {
  for (const Node& child : n.Children()) {
    // Rows point into the tree, which the caller may then change through
    // them (expand, collapse); the tree itself is not const.
    Node& c = const_cast<Node&>(child);
    rows.push_back({&c, depth});
    if (c.IsDir() && c.Expanded()) appendRows(c, depth + 1, rows);
  }
}

}  // namespace

std::vector<Row> Tree::Rows() {
  std::vector<Row> rows;
  appendRows(root_, 0, rows);
  return rows;
}

base::Expected<Tree> New(const std::string& root) {
  auto abs = base::AbsPath(root);
  if (!abs) return base::Fail(base::Wrap(abs.error(), "resolving {}", root));
  auto info = base::Stat(*abs);
  if (!info) return base::Fail(base::Wrap(info.error(), "reading {}", *abs));
  if (!info->IsDir) return base::Fail(base::Error(*abs + " is not a directory"));
  Tree t;
  t.root_ = Node(base::BaseName(*abs), *abs, true);
  t.root_.Expand();
  return t;
}

}  // namespace filetree

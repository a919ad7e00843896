#pragma once
// The model of the project tree: a folder and, as far as the user has opened
// them, its subfolders. A folder is read the first time it is expanded and
// again only on a refresh; the visible rows are walked from the expanded part
// of the tree each time they are asked for, so nothing cached can go stale.

#include <string>
#include <vector>

#include "base/error.h"

namespace filetree {

class Node {
 public:
  Node() = default;
  Node(std::string name, std::string path, bool isDir) : name_(std::move(name)), path_(std::move(path)), isDir_(isDir) {}

  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  bool IsDir() const { return isDir_; }
  bool Expanded() const { return expanded_; }
  bool Loaded() const { return loaded_; }
  // Folders first, each kind in byte order; valid once Loaded.
  const std::vector<Node>& Children() const { return children_; }

  // Reads the children the first time, then shows them; nothing for a file.
  void Expand();
  // Hides the children and keeps them.
  void Collapse() { expanded_ = false; }
  void Toggle();
  // Reads a loaded folder again, keeping what was expanded below it.
  void refresh();

 private:
  friend class Tree;
  std::string name_;
  std::string path_;
  bool isDir_ = false;
  bool expanded_ = false;
  bool loaded_ = false;
  std::vector<Node> children_;
};

// One visible line: the node and how deep it lies (0 for the root's
// children). The pointer stays valid until the tree is changed.
struct Row {
  filetree::Node* Node = nullptr;
  int Depth = 0;
};

// The entries of folder as nodes: ".git" left out, folders first, each kind
// sorted by name in byte order, a symbolic link counted as a file. A folder
// that cannot be listed has none.
std::vector<Node> readChildren(const std::string& folder);

class Tree {
 public:
  Node& Root() { return root_; }
  const Node& Root() const { return root_; }
  // The rows shown: depth first, every expanded folder followed by its own.
  std::vector<Row> Rows();
  void Refresh() { root_.refresh(); }

 private:
  friend base::Expected<Tree> New(const std::string& root);
  Tree() = default;  // only New makes one, with its root read
  Node root_;
};

// A tree of the folder root (made absolute), its children read.
base::Expected<Tree> New(const std::string& root);

}  // namespace filetree

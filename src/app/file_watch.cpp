#include "app/file_watch.h"

#include "base/file.h"
#include "base/final_path.h"

namespace app {

namespace {

bool sameFile(const fileStamp& a, const fileStamp& b) { return a.Device == b.Device && a.Inode == b.Inode; }

}  // namespace

void FileWatcher::Start(std::chrono::steady_clock::duration interval) {
  Stop();
  ticker_ = std::make_unique<base::Ticker>(interval, [this] {
    const bool files = look();
    const bool tools = lookTools();
    if ((files || tools) && wake_) wake_();
  });
}

void FileWatcher::Stop() { ticker_.reset(); }

bool FileWatcher::look() {
  struct before {
    std::string key;
    watched file;
  };
  std::vector<before> files;
  {
    std::scoped_lock l(mu_);
    files.reserve(files_.size());
    for (const auto& [key, f] : files_) files.push_back({key, f});
  }
  std::vector<std::pair<before, fileChange>> differ;
  for (before& f : files) {
    const fileStamp now = stampOf(f.file.path);
    if (now == f.file.seen) continue;
    // Another file than the one seen: the path is followed again to tell
    // which (a file renamed over it keeps its name; a link pointed
    // elsewhere names another).
    fileChange change{f.key, sameFile(now, f.file.seen) ? f.file.target : base::ResolvePath(f.file.path), now};
    differ.emplace_back(std::move(f), std::move(change));
  }
  if (differ.empty()) return false;
  bool found = false;
  std::scoped_lock l(mu_);
  for (auto& [f, now] : differ) {
    // Watched anew or forgotten by the loop meanwhile: the loop knows better.
    auto it = files_.find(f.key);
    if (it == files_.end() || it->second.seen != f.file.seen || it->second.target != f.file.target) continue;
    it->second.seen = now.stamp;
    it->second.target = now.target;
    changed_[f.key] = std::move(now);
    found = true;
  }
  return found;
}

bool FileWatcher::lookTools() {
  std::function<std::string()> where;
  {
    std::scoped_lock l(mu_);
    where = toolsWhere_;
  }
  if (!where) return false;
  const std::string path = where();
  const fileStamp now = path.empty() ? fileStamp{} : stampOf(path);
  std::scoped_lock l(mu_);
  if (now == toolsStamp_) return false;
  toolsStamp_ = now;
  toolsChanged_ = true;
  return true;
}

void FileWatcher::Watch(const std::string& key, const std::string& path, const fileStamp& version) {
  std::scoped_lock l(mu_);
  files_[key] = watched{path, key, version};
  changed_.erase(key);
}

void FileWatcher::Seen(const std::string& key) {
  watched was;
  {
    std::scoped_lock l(mu_);
    auto it = files_.find(key);
    if (it == files_.end()) return;
    was = it->second;
  }
  const fileStamp now = stampOf(was.path);
  if (!sameFile(now, was.seen)) was.target = base::ResolvePath(was.path);
  std::scoped_lock l(mu_);
  if (auto it = files_.find(key); it != files_.end()) it->second = watched{was.path, was.target, now};
  changed_.erase(key);
}

void FileWatcher::Forget(const std::string& key) {
  std::scoped_lock l(mu_);
  files_.erase(key);
  changed_.erase(key);
}

std::vector<fileChange> FileWatcher::TakeChanged() {
  if (!ticker_) look();
  std::vector<fileChange> out;
  std::scoped_lock l(mu_);
  out.reserve(changed_.size());
  for (auto& [key, change] : changed_) out.push_back(std::move(change));
  changed_.clear();
  return out;
}

std::map<std::string, fileStamp> FileWatcher::Stamps() const {
  std::scoped_lock l(mu_);
  std::map<std::string, fileStamp> out;
  for (const auto& [key, f] : files_) out.emplace(key, f.seen);
  return out;
}

void FileWatcher::WatchTools(std::function<std::string()> where) {
  const std::string path = where ? where() : std::string();
  const fileStamp s = path.empty() ? fileStamp{} : stampOf(path);
  std::scoped_lock l(mu_);
  toolsWhere_ = std::move(where);
  toolsStamp_ = s;
  toolsChanged_ = false;
}

bool FileWatcher::TakeToolsChanged() {
  if (!ticker_) lookTools();
  std::scoped_lock l(mu_);
  const bool changed = toolsChanged_;
  toolsChanged_ = false;
  return changed;
}

}  // namespace app

#include "app/file_watch.h"

#include "base/file.h"
#include "base/final_path.h"

namespace app {

fileStamp stampOf(const std::string& path) {
  const auto info = base::Stat(path);
  if (!info) return {};
  return {info->Exists, info->Size, info->ModTimeNs};
}

void FileWatcher::Start(std::chrono::steady_clock::duration interval) {
  Stop();
  ticker_ = std::make_unique<base::Ticker>(interval, [this] {
    const bool files = look();
    const bool tools = lookTools();
    if ((files || tools) && wake_) wake_();
  });
}

void FileWatcher::Stop() { ticker_.reset(); }

FileWatcher::sight FileWatcher::sightOf(const std::string& path) {
  sight s{base::ResolvePath(path), {}};
  s.stamp = stampOf(s.target);
  return s;
}

bool FileWatcher::look() {
  struct before {
    std::string key, path;
    sight seen;
  };
  std::vector<before> files;
  {
    std::scoped_lock l(mu_);
    files.reserve(files_.size());
    for (const auto& [key, f] : files_) files.push_back({key, f.path, f.seen});
  }
  std::vector<std::pair<before, sight>> differ;
  for (before& f : files) {
    if (sight now = sightOf(f.path); now != f.seen) differ.emplace_back(std::move(f), std::move(now));
  }
  if (differ.empty()) return false;
  bool found = false;
  std::scoped_lock l(mu_);
  for (auto& [f, now] : differ) {
    // Recorded or forgotten by the loop meanwhile: the loop knows better.
    auto it = files_.find(f.key);
    if (it == files_.end() || it->second.seen != f.seen) continue;
    it->second.seen = now;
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

void FileWatcher::Record(const std::string& key, const std::string& path) {
  // The key is the file the buffer has just read or written: what the path
  // names, unless a link was pointed elsewhere meanwhile, which the next
  // look finds.
  const sight s{key, stampOf(key)};
  std::scoped_lock l(mu_);
  watched& f = files_[key];
  f.path = path;
  f.seen = s;
  f.read = s.stamp;
  if (auto it = changed_.find(key); it != changed_.end() && it->second == s) changed_.erase(it);
}

void FileWatcher::Seen(const std::string& key) {
  std::string path;
  {
    std::scoped_lock l(mu_);
    auto it = files_.find(key);
    if (it == files_.end()) return;
    path = it->second.path;
  }
  sight now = sightOf(path);
  std::scoped_lock l(mu_);
  if (auto it = files_.find(key); it != files_.end()) it->second.seen = std::move(now);
  changed_.erase(key);
}

void FileWatcher::Forget(const std::string& key) {
  std::scoped_lock l(mu_);
  files_.erase(key);
  changed_.erase(key);
}

std::vector<std::string> FileWatcher::TakeChanged() {
  if (!ticker_) look();
  std::vector<std::string> keys;
  std::scoped_lock l(mu_);
  keys.reserve(changed_.size());
  for (const auto& [key, stamp] : changed_) keys.push_back(key);
  changed_.clear();
  return keys;
}

std::string FileWatcher::Target(const std::string& key) const {
  std::string path;
  {
    std::scoped_lock l(mu_);
    auto it = files_.find(key);
    if (it == files_.end()) return key;
    path = it->second.path;
  }
  return base::ResolvePath(path);
}

bool FileWatcher::ChangedSinceRead(const std::string& key) const {
  std::string path;
  fileStamp read;
  {
    std::scoped_lock l(mu_);
    auto it = files_.find(key);
    if (it == files_.end()) return false;
    path = it->second.path;
    read = it->second.read;
  }
  return base::ResolvePath(path) != key || read != stampOf(key);
}

std::map<std::string, fileStamp> FileWatcher::Stamps() const {
  std::scoped_lock l(mu_);
  std::map<std::string, fileStamp> out;
  for (const auto& [key, f] : files_) out.emplace(key, f.seen.stamp);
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

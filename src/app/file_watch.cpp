#include "app/file_watch.h"

#include "base/file.h"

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

bool FileWatcher::look() {
  std::map<std::string, fileStamp> before;
  {
    std::scoped_lock l(mu_);
    before = stamps_;
  }
  std::vector<std::pair<std::string, fileStamp>> differ;
  for (const auto& [key, stamp] : before) {
    if (fileStamp now = stampOf(key); now != stamp) differ.emplace_back(key, now);
  }
  if (differ.empty()) return false;
  bool found = false;
  std::scoped_lock l(mu_);
  for (auto& [key, now] : differ) {
    // Recorded or forgotten by the loop meanwhile: the loop knows better.
    auto it = stamps_.find(key);
    if (it == stamps_.end() || it->second != before[key]) continue;
    it->second = now;
    changed_[key] = now;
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

void FileWatcher::Record(const std::string& key) {
  const fileStamp s = stampOf(key);
  std::scoped_lock l(mu_);
  stamps_[key] = s;
  readStamps_[key] = s;
  if (auto it = changed_.find(key); it != changed_.end() && it->second == s) changed_.erase(it);
}

void FileWatcher::Seen(const std::string& key) {
  const fileStamp s = stampOf(key);
  std::scoped_lock l(mu_);
  stamps_[key] = s;
  changed_.erase(key);
}

void FileWatcher::Forget(const std::string& key) {
  std::scoped_lock l(mu_);
  stamps_.erase(key);
  readStamps_.erase(key);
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

bool FileWatcher::ChangedSinceRead(const std::string& key) const {
  fileStamp read;
  {
    std::scoped_lock l(mu_);
    auto it = readStamps_.find(key);
    if (it == readStamps_.end()) return false;
    read = it->second;
  }
  return read != stampOf(key);
}

std::map<std::string, fileStamp> FileWatcher::Stamps() const {
  std::scoped_lock l(mu_);
  return stamps_;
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

#include "app/file_watch.h"

#include "base/file.h"

namespace app {

fileStamp stampOf(const std::string& path) {
  const auto info = base::Stat(path);
  if (!info) return {};
  return {info->Exists, info->Size, info->ModTimeNs};
}

bool fileWatch::changed() const {
  std::scoped_lock l(mu_);
  for (const auto& [path, stamp] : stamps_) {
    if (stampOf(path) != stamp) return true;
  }
  return false;
}

void fileWatch::publish(std::map<std::string, fileStamp> stamps) {
  std::scoped_lock l(mu_);
  stamps_ = std::move(stamps);
}

void FileWatcher::Start(std::chrono::steady_clock::duration interval) {
  Stop();
  ticker_ = std::make_unique<base::Ticker>(interval, [this] {
    if (watch_.changed() && wake_) wake_();
  });
}

void FileWatcher::Stop() { ticker_.reset(); }

void FileWatcher::Record(const std::string& key) {
  const fileStamp s = stampOf(key);
  fileStamps_[key] = s;
  readStamps_[key] = s;
  unpublished_ = true;
}

bool FileWatcher::See(const std::string& key) {
  seen_.insert(key);
  const fileStamp now = stampOf(key);
  auto [it, fresh] = fileStamps_.try_emplace(key, now);
  if (fresh) {
    unpublished_ = true;
    return false;
  }
  if (it->second == now) return false;
  it->second = now;
  unpublished_ = true;
  return true;
}

void FileWatcher::EndPass() {
  if (std::erase_if(fileStamps_, [this](const auto& e) { return !seen_.contains(e.first); }) > 0) unpublished_ = true;
  std::erase_if(readStamps_, [this](const auto& e) { return !seen_.contains(e.first); });
  seen_.clear();
  if (!unpublished_) return;
  unpublished_ = false;
  // The watcher gets a table of its own, never one the loop goes on using.
  watch_.publish(fileStamps_);
}

bool FileWatcher::ChangedSinceRead(const std::string& key) const {
  auto it = readStamps_.find(key);
  return it != readStamps_.end() && it->second != stampOf(key);
}

}  // namespace app

/*
 * Detects changes on disk by comparing each watched path's current stamp with the one last seen,
 * and does the same for one tools path supplied by a callback. While a ticker runs, it does the
 * looking and calls wake_ when something differs; the owner then collects the results with the
 * Take methods, which look for themselves when there is no ticker. The mutex guards the maps and
 * the tools state, and is released while the disk is read.
 */
#include "app/file_watch.h"

#include "base/final_path.h"

namespace app {

void FileWatcher::Start(std::chrono::steady_clock::duration interval) {
  Stop();
  ticker_ = std::make_unique<base::Ticker>(interval, [this] {
    // Both looks run before the test, so a changed file does not put off the look at the tools.
    const bool files = look();
    const bool tools = lookTools();
    if ((files || tools) && wake_) wake_();
  });
}

void FileWatcher::Stop() { ticker_.reset(); }

// Works on a copy of files_ so that mu_ is free during the disk reads, then locks again to record
// what differed.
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
    const base::FileStamp now = base::StampOf(f.file.path);
    if (now == f.file.seen) continue;
    // Another file than the one seen: the path is followed again to tell
    // which (a file renamed over it keeps its name; a link pointed
    // elsewhere names another).
    fileChange change{f.key, now, std::nullopt};
    if (!base::SameFile(now, f.file.seen)) change.namedNow = base::ResolvePath(f.file.path);
    differ.emplace_back(std::move(f), std::move(change));
  }
  if (differ.empty()) return false;
  bool found = false;
  std::scoped_lock l(mu_);
  for (auto& [f, now] : differ) {
    // Watched anew or forgotten by the loop meanwhile: the loop knows better.
    auto it = files_.find(f.key);
    // If Watch() replaced stamp A by B during the reads, the entry no longer holds A and this
    // result is dropped.
    if (it == files_.end() || it->second.seen != f.file.seen || it->second.path != f.file.path) continue;
    // Moving the seen stamp on makes each change count once, not at every tick.
    it->second.seen = now.stamp;
    // A change not taken yet that followed the path keeps saying where it
    // leads, unless this one follows it again.
    if (!now.namedNow) {
      if (auto was = changed_.find(f.key); was != changed_.end()) now.namedNow = std::move(was->second.namedNow);
    }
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
  // Called without mu_ held, as is the stamping after it.
  const std::string path = where();
  const base::FileStamp now = path.empty() ? base::FileStamp{} : base::StampOf(path);
  std::scoped_lock l(mu_);
  if (now == toolsStamp_) return false;
  toolsStamp_ = now;
  toolsChanged_ = true;
  return true;
}

void FileWatcher::Watch(const std::string& key, const std::string& path, const base::FileStamp& version) {
  std::scoped_lock l(mu_);
  files_[key] = watched{path, version};
  // A pending change was measured against the version just replaced.
  changed_.erase(key);
}

std::optional<base::FileStamp> FileWatcher::Seen(const std::string& key) {
  std::string path;
  {
    std::scoped_lock l(mu_);
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    path = it->second.path;
  }
  const base::FileStamp now = base::StampOf(path);
  std::scoped_lock l(mu_);
  // Looked up again, since the key may have been forgotten while the lock was released.
  if (auto it = files_.find(key); it != files_.end()) it->second.seen = now;
  changed_.erase(key);
  return now;
}

void FileWatcher::Forget(const std::string& key) {
  std::scoped_lock l(mu_);
  files_.erase(key);
  changed_.erase(key);
}

std::vector<fileChange> FileWatcher::TakeChanged() {
  // Must precede the lock below, because look() takes mu_ itself.
  if (!ticker_) look();
  std::vector<fileChange> out;
  std::scoped_lock l(mu_);
  out.reserve(changed_.size());
  for (auto& [key, change] : changed_) out.push_back(std::move(change));
  changed_.clear();
  return out;
}

std::map<std::string, base::FileStamp> FileWatcher::Stamps() const {
  std::scoped_lock l(mu_);
  std::map<std::string, base::FileStamp> out;
  for (const auto& [key, f] : files_) out.emplace(key, f.seen);
  return out;
}

void FileWatcher::WatchTools(std::function<std::string()> where) {
  // The stamp taken now is the baseline, so only later differences are reported.
  const std::string path = where ? where() : std::string();
  const base::FileStamp s = path.empty() ? base::FileStamp{} : base::StampOf(path);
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

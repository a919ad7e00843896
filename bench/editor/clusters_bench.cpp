// The keys that move over or delete a cluster, on one line without a break
// in scripts whose clusters join across many characters: Devanagari
// conjuncts with a vowel sign, flags (pairs of regional indicators), emoji
// sequences joined by ZWJ or with a skin tone, and letters with combining
// marks; and, to compare with, ASCII letters. Each key is timed with the
// frame after it, at the line's end and in its middle, on lines of 0.5, 5
// and 50 MB: a key must cost about the same on every length. The time is the
// processor time of the whole process; x_smallest is the time over that of
// the same key on the first length, first_key_us the first key's on the line
// (timed apart: it may learn what the later keys use).
//
//   clusters_bench [--megabytes=0.5,5,50] [--keys=N] [benchmark flags]

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../scratch.h"
#include "buffer/buffer.h"
#include "editor/view.h"
#include "scene.h"

namespace {

std::vector<double> megabytes{0.5, 5, 50};
int keysTimed = 200;

struct script {
  const char* name;
  const char* unit;  // repeated to fill the line
};

const script scripts[] = {
    {"indic", "\u0915\u094D\u0937\u093F"},  // क्षि
    {"flags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1E6"},
    {"emoji",
     "\U0001F468\u200D\U0001F469\u200D\U0001F467"  // a family
     "\U0001F44D\U0001F3FD"                        // a thumb with a skin tone
     "\U0001F3F3\uFE0F\u200D\U0001F308"},          // the rainbow flag
    {"marks", "\u03B1\u0301\u0438\u0306\u00E9\u0323\u05D0\u05B8\u0101\u0300\u0302"},  // ά й ẹ́ אָ ā̀̂
    {"ascii", "abcdefghij"},  // for comparison: the cost of the line itself
};

const scratch& folder() {
  static const scratch s("clusters-bench");
  return s;
}

// One line of about mb megabytes of UTF-8 made of unit, and a line break.
std::string lineFile(const script& s, double mb) {
  const std::string path = folder().Path() + "/" + s.name + "-" + std::to_string(mb) + ".txt";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto target = static_cast<std::size_t>(mb * 1000 * 1000);
  std::string chunk;
  while (chunk.size() < (1 << 20)) chunk += s.unit;
  std::size_t written = 0;
  while (written + chunk.size() <= target) {
    out << chunk;
    written += chunk.size();
  }
  for (; written + std::strlen(s.unit) <= target; written += std::strlen(s.unit)) out << s.unit;
  out << '\n';
  return path;
}

// The scene of the line being measured: made for the first key on it and
// kept for the others, so that only one large line is held at a time.
viewScene& sceneFor(const script& s, double mb) {
  static std::unique_ptr<viewScene> scene;
  static std::string key;
  const std::string want = std::string(s.name) + "/" + std::to_string(mb);
  if (key != want) {
    scene.reset();
    const std::string path = lineFile(s, mb);
    scene = std::make_unique<viewScene>(path);
    std::remove(path.c_str());
    key = want;
  }
  return *scene;
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct keyCase {
  const char* name;
  tty::Key key;
};

const keyCase keys[] = {
    {"Left", tty::Key::Left},         {"Right", tty::Key::Right},   {"End", tty::Key::End},
    {"Backspace", tty::Key::Backspace2}, {"Delete", tty::Key::Delete},
};

// The mean time of each key at the first length, for x_smallest.
std::map<std::string, double>& firstTimes() {
  static std::map<std::string, double> m;
  return m;
}

// Each round puts the cursor back (untimed): at the line's end, or for a
// key that acts on the cluster after the cursor (Right, Delete) before the
// last cluster; or in the middle. Then the key and the frame, timed.
void clusterKey(benchmark::State& state, const script& s, double mb, const keyCase& k, bool atEnd) {
  viewScene& sc = sceneFor(s, mb);
  buffer::Buffer& b = sc.view->Buffer();
  const auto round = [&] {
    const int len = b.LineLen(0);
    b.SetCursor({0, atEnd ? len : len / 2});
    if (atEnd && (k.key == tty::Key::Right || k.key == tty::Key::Delete)) b.MoveLeft();
    sc.Frame();
    const double t0 = processSeconds();
    sc.view->HandleKey(tty::KeyEvent{k.key, 0, tty::ModNone});
    sc.Frame();
    return processSeconds() - t0;
  };
  // The first round, apart: on a line just opened it may learn what the
  // others then use (a run of flags is walked once).
  state.counters["first_key_us"] = round() * 1e6;
  double total = 0;
  for (auto _ : state) {
    const double spent = round();
    state.SetIterationTime(spent);
    total += spent;
  }
  const double mean = total / static_cast<double>(state.iterations());
  const std::string id = std::string(s.name) + k.name + (atEnd ? "end" : "middle");
  auto [it, first] = firstTimes().try_emplace(id, mean);
  state.counters["x_smallest"] = first ? 1.0 : mean / it->second;
  state.counters["line_chars"] = b.LineLen(0);
}

std::string sizeName(double mb) {
  std::string n = std::to_string(mb);
  n.erase(n.find_last_not_of('0') + 1);
  if (n.back() == '.') n.pop_back();
  return n + "MB";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--megabytes=", 12) == 0) {
      megabytes.clear();
      std::string list = argv[i] + 12;
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) megabytes.push_back(std::strtod(list.substr(at, comma - at).c_str(), nullptr));
        at = comma + 1;
      }
    } else if (std::strncmp(argv[i], "--keys=", 7) == 0) {
      keysTimed = std::atoi(argv[i] + 7);
    }
  }
  for (const script& s : scripts) {
    for (double mb : megabytes) {
      for (const keyCase& k : keys) {
        for (bool atEnd : {true, false}) {
          const std::string name =
              std::string("BM_ClusterKey/") + s.name + "/" + sizeName(mb) + "/" + k.name + (atEnd ? "/end" : "/middle");
          benchmark::RegisterBenchmark(name.c_str(),
                                       [&s, mb, &k, atEnd](benchmark::State& st) { clusterKey(st, s, mb, k, atEnd); })
              ->UseManualTime()
              ->Unit(benchmark::kMicrosecond)
              ->Iterations(keysTimed);
        }
      }
    }
  }
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--megabytes=", 12) != 0 && std::strncmp(argv[i], "--keys=", 7) != 0) argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Colouring speed of each built-in language on a corpus of files this
// machine ships (found with find under /usr and /etc), in bytes per second
// of source: a whole-text scan, and a cache rescanning after a one-line edit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file.h"
#include "syntax/cache.h"
#include "syntax/registry.h"
#include "syntax/text_lines.h"

namespace {

struct corpus {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
};

std::string firstLine(const std::string& path) {
  std::string line;
  if (FILE* f = std::fopen(path.c_str(), "rbe")) {
    char buf[256];
    if (std::fgets(buf, sizeof buf, f)) line = buf;
    std::fclose(f);
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// At most `limit` files (up to 2 MB each, 16 MB in all) found by a fixed
// find command, spread over its sorted output.
corpus load(const std::string& findArgs, std::size_t limit, const syntax::Language& language) {
  std::vector<std::string> paths;
  const std::string cmd = "find " + findArgs + " -type f -size -2097153c -print 2>/dev/null";
  if (FILE* f = ::popen(cmd.c_str(), "re")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, f)) {
      std::string p(buf);
      if (!p.empty() && p.back() == '\n') p.pop_back();
      if (language.Name == "bash" && syntax::LanguageOf(p, firstLine(p)).Name != "bash") continue;
      paths.push_back(p);
    }
    ::pclose(f);
  }
  std::sort(paths.begin(), paths.end());
  corpus c;
  for (std::size_t i = 0; i < std::min(limit, paths.size()) && c.bytes < (16u << 20); ++i) {
    const auto& p = paths[i * paths.size() / std::min(limit, paths.size())];
    auto text = base::ReadFile(p);
    if (!text) continue;
    c.bytes += text->size();
    c.texts.push_back(std::move(*text));
  }
  return c;
}

struct language {
  const char* name;
  const char* find;
};

constexpr language languages[] = {
    {"bash", "/usr/bin /usr/sbin /etc"},
    {"dockerfile", "/usr \\( -name 'Dockerfile*' -o -name '*.dockerfile' -o -name 'Containerfile*' \\)"},
    {"html",
     "/usr/share/doc /usr/share/gtk-doc /usr/share/xml /usr/share/javascript \\( -name '*.html' -o -name '*.htm' \\)"},
    {"xml", "/usr/share /etc \\( -name '*.xml' -o -name '*.xsd' -o -name '*.xsl' -o -name '*.svg' \\)"},
    {"markdown", "/usr/share/doc /usr/lib/node_modules /usr/share/nodejs /usr/share -name '*.md'"},
    {"toml", "/usr -name '*.toml'"},
    {"yaml", "/usr /etc \\( -name '*.yaml' -o -name '*.yml' \\)"},
    {"javascript",
     "/usr/share/javascript /usr/lib/node_modules /usr/share/nodejs \\( -name '*.js' -o -name '*.mjs' -o -name '*.cjs' "
     "\\)"},
};

const corpus& corpusOf(int i) {
  static std::vector<corpus> all(std::size(languages));
  static std::vector<bool> loaded(std::size(languages));
  if (!loaded[static_cast<std::size_t>(i)]) {
    all[static_cast<std::size_t>(i)] = load(languages[i].find, 300, languages[i].name);
    loaded[static_cast<std::size_t>(i)] = true;
  }
  return all[static_cast<std::size_t>(i)];
}

void BM_Highlight(benchmark::State& state) {
  const int i = static_cast<int>(state.range(0));
  const corpus& c = corpusOf(i);
  state.SetLabel(std::string(languages[i].name) + ", " + std::to_string(c.texts.size()) + " files, " +
                 std::to_string(c.bytes / 1024) + " KB");
  if (c.texts.empty()) {
    state.SkipWithError("no files of this language on this machine");
    return;
  }
  const syntax::Language lang(languages[i].name);
  for (auto _ : state) {
    for (const auto& t : c.texts) benchmark::DoNotOptimize(syntax::Highlight(lang, t));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(c.bytes));
}

// A keystroke in the middle of the largest file, then one screen of 60
// lines made ready there: the work an editing view does per frame.
void BM_CacheEdit(benchmark::State& state) {
  const int i = static_cast<int>(state.range(0));
  const corpus& c = corpusOf(i);
  state.SetLabel(languages[i].name);
  if (c.texts.empty()) {
    state.SkipWithError("no files of this language on this machine");
    return;
  }
  const auto& text = *std::max_element(c.texts.begin(), c.texts.end(),
                                       [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  syntax::TextLines lines(text);
  syntax::Cache cache{syntax::Language(languages[i].name)};
  const int middle = lines.LineCount() / 2;
  cache.Update(lines, middle, 60);
  std::u32string line = lines.Lines()[static_cast<std::size_t>(middle)];
  bool typed = false;
  for (auto _ : state) {
    // Type a character, then delete it: the line stays its own size.
    if (typed) {
      line.pop_back();
    } else {
      line.push_back(U'x');
    }
    typed = !typed;
    lines.Replace(middle, 1, {line});
    cache.Update(lines, middle, 60);
    benchmark::DoNotOptimize(cache.Line(middle));
  }
}

void languageArgs(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(std::size(languages)); ++i) b->Arg(i);
}

}  // namespace

BENCHMARK(BM_Highlight)->Apply(languageArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheEdit)->Apply(languageArgs)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  syntax::RegisterBuiltins();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

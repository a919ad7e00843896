// The life cycle every project file shares (agents, snippets, tools and
// settings): where the two files are, reading and merging them, what each
// does with keys it does not define, and creating the project's file from the
// flavour's own template, through real files.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "acp/agents.h"
#include "base/file.h"
#include "base/path.h"
#include "pythonlang/profile.h"
#include "settings/settings.h"
#include "snippets/snippets.h"
#include "testutil/testutil.h"
#include "tools/tools.h"

namespace {

using testutil::EnvGuard;
using testutil::TempDir;

// What the table needs of one kind of file.
struct kind {
  std::string name;
  projectfile::File file;
  std::string table;  // the table its records stand in
  // A file holding one record called name, told apart from others of that
  // name by value.
  std::function<std::string(const std::string& name, const std::string& value)> record;
  // The records read, "name:value" each in order, or the error's text.
  std::function<std::string(const std::string& dir)> load;
  std::function<std::pair<std::string, base::Status>(const std::string& dir)> create;
  bool none = true;  // reading no file at all gives no records (else the settings' not-found error)
  bool strict = false;  // a key the file does not define is refused
};

template <class T>
std::string orError(const base::Expected<T>& got, const std::function<std::string(const T&)>& describe) {
  return got ? describe(*got) : got.error().Message();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

std::vector<kind> kinds(const profile::Profile& p) {
  return {
      {"agents", acp::AgentsFile(p), "agent",
       [](const std::string& n, const std::string& v) {
         return "[[agent]]\nname = '" + n + "'\ncommand = '" + v + "'\n";
       },
       [p](const std::string& dir) {
         return orError<acp::List>(acp::Load(p, dir), [](const acp::List& l) {
           std::vector<std::string> out;
           for (const acp::Agent& a : l.Agents()) out.push_back(a.Name + ":" + a.Command);
           return joined(out);
         });
       },
       [p](const std::string& dir) { return acp::Create(p, dir); }, true, true},
      {"snippets", snippets::File(p), "snippet",
       [](const std::string& n, const std::string& v) {
         return "[[snippet]]\nname = '" + n + "'\nbody = '" + v + "'\n";
       },
       [p](const std::string& dir) {
         return orError<snippets::List>(snippets::Load(p, dir), [](const snippets::List& l) {
           std::vector<std::string> out;
           for (const snippets::Group& g : l.Groups("")) {
             for (const snippets::Snippet& s : g.Snippets) out.push_back(s.Name + ":" + s.Body);
           }
           return joined(out);
         });
       },
       [p](const std::string& dir) { return snippets::Create(p, dir); }},
      {"tools", tools::File(p), "tool",
       [](const std::string& n, const std::string& v) {
         return "[[tool]]\nname = '" + n + "'\ncommand = '" + v + "'\n";
       },
       [p](const std::string& dir) {
         return orError<tools::List>(tools::Load(p, dir), [](const tools::List& l) {
           std::vector<std::string> out;
           for (const std::string& menu : l.MenuNames()) {
             for (const tools::Tool& t : l.In(menu)) out.push_back(t.Name + ":" + t.Command);
           }
           return joined(out);
         });
       },
       [p](const std::string& dir) { return tools::Create(p, dir); }},
      {"settings", settings::File(p), "editor",
       [](const std::string& n, const std::string& v) {
         return "[editor]\ntheme = '" + n + "'\nautosave_delay = '" + v + "'\n";
       },
       [p](const std::string& dir) {
         return orError<settings::Settings>(settings::Load(p, dir), [](const settings::Settings& s) {
           return s.Theme + ":" + settings::FormatDuration(s.AutosaveDelay);
         });
       },
       [p](const std::string& dir) { return settings::Create(p, dir, "cobalt"); }, false},
  };
}

// A project folder and a user folder, the profile pointing at the latter.
struct fixture {
  TempDir project{"files-project"};
  TempDir home{"files-home"};
  profile::Profile p = pythonlang::Profile();
  EnvGuard dir{p.DirEnvVar().c_str(), home.Path()};
  EnvGuard snippetDir{p.SnippetDirEnvVar().c_str(), std::nullopt};
};

TEST(ProjectFiles, Paths) {
  fixture f;
  for (const kind& k : kinds(f.p)) {
    const std::string file = k.name == "agents" ? "acp.toml" : k.name + ".toml";
    EXPECT_EQ(k.file.Relative(), ".zavro-python/" + file) << k.name;
    EXPECT_EQ(k.file.Path("/p"), "/p/.zavro-python/" + file) << k.name;
    // Only the agents and the snippets have a user's file.
    const bool user = k.name == "agents" || k.name == "snippets";
    EXPECT_EQ(k.file.UserPath(), user ? f.home.Join(file) : "") << k.name;
    EXPECT_EQ(k.file.UserPathShown(), user ? f.home.Join(file) : "(no configuration directory on this system)")
        << k.name;
    EXPECT_FALSE(k.file.Exists(f.project.Path())) << k.name;
    ASSERT_TRUE(base::MkdirAll(k.file.Path(f.project.Path()), 0755));
    EXPECT_FALSE(k.file.Exists(f.project.Path())) << k.name << ": a folder is no file";
  }
}

TEST(ProjectFiles, Load) {
  struct scenario {
    std::string name;
    std::function<std::string(const kind&)> user, project;  // "" writes no file
    // What the load gives; user files of kinds that have none are not read.
    std::function<std::string(const kind&, const fixture&)> want;
  };
  const auto none = [](const kind&) { return std::string(); };
  const auto nothing = [](const kind& k, const fixture& f) {
    return k.none ? std::string() : "settings: no project settings file: " + k.file.Path(f.project.Path());
  };
  const auto hasUser = [](const kind& k) { return !k.file.UserPath().empty(); };
  const scenario scenarios[] = {
      {"no file", none, none, nothing},
      {"project only", none, [](const kind& k) { return k.record("p", "1s"); },
       [](const kind&, const fixture&) { return std::string("p:1s"); }},
      {"user only", [](const kind& k) { return k.record("u", "1s"); }, none,
       [&](const kind& k, const fixture& f) { return hasUser(k) ? std::string("u:1s") : nothing(k, f); }},
      {"both, merged",
       [](const kind& k) { return k.record("a", "1s") + k.record("same", "1s"); },
       // The settings are one table, not a list of records.
       [](const kind& k) { return k.record("same", "2s") + (k.name == "settings" ? "" : k.record("b", "2s")); },
       [&](const kind& k, const fixture&) {
         if (k.name == "settings") return std::string("same:2s");
         return std::string(hasUser(k) ? "a:1s,same:2s,b:2s" : "same:2s,b:2s");
       }},
      // Only the agents file refuses a key it does not define; the others
      // pass over keys and tables their records lack, at any depth.
      {"a misspelt key", none, [](const kind& k) { return k.record("p", "1s") + "nmae = 'x'\n"; },
       [](const kind& k, const fixture&) {
         return k.strict ? "reading PROJECT: " + k.table + ".nmae is not a key this file has" : "p:1s";
       }},
      {"a key at the top", none, [](const kind& k) { return "colour = 'red'\n" + k.record("p", "1s"); },
       [](const kind& k, const fixture&) {
         return std::string(k.strict ? "reading PROJECT: colour is not a key this file has" : "p:1s");
       }},
      {"a table inside a record", none,
       [](const kind& k) { return k.record("p", "1s") + "[" + k.table + ".more]\nwidth = 4\n"; },
       [](const kind& k, const fixture&) {
         return k.strict ? "reading PROJECT: " + k.table + ".more is not a key this file has" : "p:1s";
       }},
      {"another program's table", none,
       [](const kind& k) { return k.record("p", "1s") + "[lsp]\nserver = 'pylsp'\n[lsp.plugins]\nruff = true\n"; },
       [](const kind& k, const fixture&) {
         return std::string(k.strict ? "reading PROJECT: lsp is not a key this file has" : "p:1s");
       }},
      {"a misspelt key in the user's file", [](const kind& k) { return k.record("u", "1s") + "\"na me\" = 1\n"; },
       [](const kind& k) { return k.record("p", "1s"); },
       [&](const kind& k, const fixture&) {
         if (!hasUser(k)) return std::string("p:1s");
         if (!k.strict) return std::string("u:1s,p:1s");
         return "reading USER: " + k.table + ".\"na me\" is not a key this file has";
       }},
      {"broken TOML", none, [](const kind& k) { return k.record("p", "1s") + "x = = 1\n"; },
       [](const kind&, const fixture&) { return std::string("reading PROJECT: toml: line 4, column "); }},
  };
  for (const scenario& s : scenarios) {
    fixture f;
    for (const kind& k : kinds(f.p)) {
      const std::string where = s.name + ", " + k.name;
      // Where the user's file would be; the kinds without one never read it.
      const std::string name = base::BaseName(k.file.Relative());
      const std::string user = f.home.Join(name);
      const std::string project = k.file.Path(f.project.Path());
      if (const std::string text = s.user(k); !text.empty()) f.home.Write(name, text);
      if (const std::string text = s.project(k); !text.empty()) f.project.Write(k.file.Relative(), text);
      std::string want = s.want(k, f);
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"PROJECT", project}, {"USER", user}}) {
        if (auto at = want.find(from); at != std::string::npos) want.replace(at, from.size(), to);
      }
      const std::string got = k.load(f.project.Path());
      // A syntax error's column is the reader's to say.
      if (want.ends_with("column ")) {
        EXPECT_TRUE(got.starts_with(want)) << where << ": " << got;
      } else {
        EXPECT_EQ(got, want) << where;
      }
    }
  }
}

TEST(ProjectFiles, Create) {
  fixture f;
  for (const kind& k : kinds(f.p)) {
    const std::string path = k.file.Path(f.project.Path());
    auto [made, st] = k.create(f.project.Path());
    ASSERT_TRUE(st) << k.name << ": " << st.error().Message();
    EXPECT_EQ(made, path) << k.name;
    EXPECT_TRUE(k.file.Exists(f.project.Path())) << k.name;
    // The flavour's own template reads back without a fault.
    EXPECT_FALSE(k.load(f.project.Path()).starts_with("reading")) << k.name << ": " << k.load(f.project.Path());

    f.project.Write(k.file.Relative(), "# the user's own\n");
    auto [again, refused] = k.create(f.project.Path());
    EXPECT_EQ(again, path) << k.name;
    ASSERT_FALSE(refused) << k.name;
    EXPECT_TRUE(refused.error().Message().ends_with(" already exist: " + path)) << refused.error().Message();
    EXPECT_EQ(*base::ReadFile(path), "# the user's own\n") << k.name;
  }
}

}  // namespace

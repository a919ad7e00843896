// The Agent menu, its commands and the agent windows' closing.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "app/agent_test_util.h"
#include "base/text.h"

namespace app {
namespace {

using acp::JSON;
using testing::K;

// Runs against a whole application, a, on a simulated screen. Commands go in through the
// application or as keys, and AppPeer reaches the menu items and the agents helper behind it. The
// agents are scripted, so a test plays both ends of a session.
class AgentMenuTest : public testing::AgentTest {
 protected:
  void AgentsFile(const std::string& text) {
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/.zavro-python'").c_str()), 0);
    Write(".zavro-python/acp.toml", text);
  }
  // Each item as its label, "-" for a separator, with " (off)" when it is
  // not enabled.
  std::vector<std::string> Items() {
    // An item's shortcut follows its label in brackets, so a disabled cancel item reads "~C~ancel
    // turn [Esc] (off)". An item without an Enabled function counts as enabled.
    std::vector<std::string> out;
    for (const ui::MenuItem& it : AppPeer::AgentItems(*a)) {
      if (it.Separator) {
        out.push_back("-");
        continue;
      }
      out.push_back(it.Label + (it.Shortcut.empty() ? "" : " [" + it.Shortcut + "]") +
                    (it.Enabled && !it.Enabled() ? " (off)" : ""));
    }
    return out;
  }
};

TEST_F(AgentMenuTest, ItemsFollowTheAgentsFile) {
  struct row {
    std::string name;
    std::optional<std::string> file;
    std::vector<std::string> want;
  };
  const std::vector<row> rows = {
      {"no file", std::nullopt,
       {"(no agents configured) (off)", "-", "~C~ancel turn [Esc] (off)", "Create agents ~f~ile", "Agent ~s~tatus"}},
      {"broken", "[[agent]]\nname = 'X'\ncolour = 'red'\n",
       {"(the agents file has an error) (off)", "-", "~C~ancel turn [Esc] (off)", "Create agents ~f~ile (off)",
        "Agent ~s~tatus"}},
      {"empty", "",
       {"(no agents configured) (off)", "-", "~C~ancel turn [Esc] (off)", "Create agents ~f~ile (off)",
        "Agent ~s~tatus"}},
      {"two agents", "[[agent]]\nname = 'Claude Code'\ncommand = 'claude'\n[[agent]]\nname = 'gemini'\ncommand = 'gemini'\n",
       {"Claude Code", "gemini", "-", "~C~ancel turn [Esc] (off)", "Create agents ~f~ile (off)", "Agent ~s~tatus"}},
  };
  for (const row& r : rows) {
    // A row with no value leaves the project without a file, while the "empty" row writes a file
    // with nothing in it. Both name no agents, but only the first leaves the create item enabled.
    // Files stay from row to row, so the one without comes first.
    if (r.file) AgentsFile(*r.file);
    EXPECT_EQ(Items(), r.want) << r.name;
  }
}

TEST_F(AgentMenuTest, TheMenuIsReadEachTimeItOpens) {
  Frame();
  Key(testing::Alt(U'a'));
  Frame();
  EXPECT_NE(screen->Dump().find("(no agents configured)"), std::string::npos);
  // The menu has to be closed first, since its items are read when it opens; the second Alt+A then
  // opens it on the new file.
  Key(K(tty::Key::Escape));
  AgentsFile("[[agent]]\nname = 'Robot'\ncommand = 'robot'\n");
  Key(testing::Alt(U'a'));
  Frame();
  EXPECT_NE(screen->Dump().find("Robot"), std::string::npos);
  EXPECT_EQ(screen->Dump().find("(no agents configured)"), std::string::npos);
}

TEST_F(AgentMenuTest, CreateAgentsFile) {
  a->CreateAgentsFile();
  EXPECT_TRUE(Exists(".zavro-python/acp.toml"));
  EXPECT_EQ(a->StatusBar().Message(), "Created .zavro-python/acp.toml");
  // Index 3 is the create item as long as one entry stands before the separator: entry 0,
  // separator 1, cancel 2, create 3. It is off now because the file exists.
  EXPECT_EQ(Items()[3], "Create agents ~f~ile (off)");
  a->CreateAgentsFile();
  EXPECT_EQ(a->StatusBar().Message(), "Already there: .zavro-python/acp.toml");
}

TEST_F(AgentMenuTest, StatusReport) {
  // Both paths head the report whether or not the files exist, so every expectation below starts
  // with this text.
  const std::string head = "Agents file: " + dir + "/.zavro-python/acp.toml\nYour own:    " + home +
                           "/zavro-python/acp.toml\n\n";
  EXPECT_EQ(AppPeer::AgentsOf(*a).Report(),
            head + "No agents are configured.\nAgent ▸ Create agents file writes one to start from.");
  // An agent without a command makes the whole file fail to load. Only the start of the report is
  // compared, as the rest is the loader's own wording.
  AgentsFile("[[agent]]\nname = 'X'\n");
  const std::string broken = AppPeer::AgentsOf(*a).Report();
  EXPECT_EQ(broken.rfind(head + "The agents could not be read:\n  ", 0), 0u) << broken;
  AgentsFile("[[agent]]\nname = 'Bot'\ncommand = 'bot'\nargs = ['--acp', '-v']\n");
  EXPECT_EQ(AppPeer::AgentsOf(*a).Report(), head + "1 configured:\n  Bot\n    bot --acp -v");

  // With an agent window on top, its session follows.
  fake& f = OpenAgent("Bot");
  f.agent->Update({{"sessionUpdate", "available_commands_update"},
                   {"availableCommands",
                    JSON::array({{{"name", "plan"}, {"description", "Make a plan"}},
                                 {{"name", "ask"}, {"description", ""}, {"input", {{"hint", "question"}}}}})}});
  // The update arrives on the session's own task, so the report is read only once the commands
  // have been taken in.
  ASSERT_TRUE(Pump([&] { return !f.session->Commands().empty(); }));
  // The two commands show both forms of a line: /plan has a description and no hint, /ask has a
  // hint and an empty description, so only "<question>" follows its name.
  EXPECT_EQ(AppPeer::AgentsOf(*a).Report(), head +
                                          "1 configured:\n  Bot\n    bot --acp -v\n\n"
                                          "This window — Bot:\n  ready\n"
                                          "  commands — type / in the box to pick one:\n"
                                          "    /plan — Make a plan\n    /ask <question>");
  // An editing window on top: no session part.
  a->NewFile();
  EXPECT_EQ(AppPeer::AgentsOf(*a).Report(), head + "1 configured:\n  Bot\n    bot --acp -v");
}

// A report longer than its box scrolls to its last line.
TEST_F(AgentMenuTest, StatusReportScrolls) {
  AgentsFile("[[agent]]\nname = 'Bot'\ncommand = 'bot'\n");
  fake& f = OpenAgent("Bot");
  JSON commands = JSON::array();
  // Sixty commands make the report taller than the screen, and cmd59 is the last of them, so its
  // line shows only when the box has scrolled to the end.
  for (int i = 0; i < 60; ++i) {
    commands.push_back({{"name", "cmd" + std::to_string(i)}, {"description", "number " + std::to_string(i)}});
  }
  f.agent->Update({{"sessionUpdate", "available_commands_update"}, {"availableCommands", commands}});
  ASSERT_TRUE(Pump([&] { return f.session->Commands().size() == 60; }));
  a->AgentStatus();
  Frame();
  EXPECT_EQ(a->TopDialog()->Title(), "Agent status");
  EXPECT_EQ(screen->Dump().find("/cmd59 — number 59"), std::string::npos);
  Key(K(tty::Key::End));
  Frame();
  EXPECT_NE(screen->Dump().find("/cmd59 — number 59"), std::string::npos);
}

// Agent status shows a long error whole: with the project deep in long
// folder names, the file's path and the key it refuses both show, wrapped,
// on a narrow screen as on a wide one.
TEST_F(AgentMenuTest, StatusShowsALongErrorWhole) {
  const std::string deep = dir + "/a-rather-long-folder-name-for-a-project/and-another-long-folder-name-below-it";
  ASSERT_EQ(std::system(("mkdir -p '" + deep + "/.zavro-python'").c_str()), 0);
  // The key cdw is one the loader refuses, so the report carries an error that holds both the long
  // path and the key.
  std::ofstream(deep + "/.zavro-python/acp.toml") << "[[agent]]\nname = 'Bot'\ncommand = 'bot'\ncdw = '/'\n";
  // The deep folder becomes the working directory before the application is made anew below, so
  // that it is the project agents start in.
  ASSERT_EQ(chdir(deep.c_str()), 0);
  for (const auto& [w, h] : {std::pair{80, 25}, std::pair{120, 40}, std::pair{200, 50}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    // The old application goes before its screen is replaced, because it was made on that screen
    // and must not outlive it.
    a.reset();
    screen = std::make_unique<tty::SimScreen>(w, h);
    ASSERT_TRUE(screen->Init());
    a = New(*screen, "zavro-classic", testing::TestProfile());
    const std::string report = AppPeer::AgentsOf(*a).Report();
    ASSERT_NE(report.find("cdw is not a key this file has"), std::string::npos) << report;
    a->AgentStatus();
    EXPECT_EQ(a->TopDialog()->Title(), "Agent status");
    const std::vector<std::string> shown = ShownText();
    // Wrapping breaks the lines at different places for each width, so the box and the report are
    // compared by their words and not line by line.
    EXPECT_EQ(Words(base::JoinLines(shown)), Words(report)) << base::JoinLines(shown);
  }
}

TEST_F(AgentMenuTest, SessionReportStates) {
  fake& f = OpenAgent("Bot");
  std::vector<std::string> lines = sessionReport(*f.session);
  EXPECT_EQ(lines, (std::vector<std::string>{"This window — Bot:", "  ready"}));
  f.agent->Update({{"sessionUpdate", "usage_update"}, {"used", 1200}, {"size", 200000}});
  f.agent->Update({{"sessionUpdate", "something_new"}});
  // The unknown update was sent after the usage one, so once it has been counted the usage figures
  // are in as well.
  ASSERT_TRUE(Pump([&] { return f.session->Unknown() > 0; }));
  lines = sessionReport(*f.session);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "  context: 1200 of 200000");
  // The count is put before a fixed "updates", so a single one reads "1 updates".
  EXPECT_EQ(lines.back(), "  1 updates this editor does not understand");
  f.agent->Hangup();
  ASSERT_TRUE(Pump([&] { return f.session->Err().has_value(); }));
  // The state is the line after the heading: "  ready" before, and now "  stopped: " followed by
  // the reason, of which only the beginning is compared.
  EXPECT_EQ(sessionReport(*f.session)[1].rfind("  stopped: ", 0), 0u);
}

TEST_F(AgentMenuTest, CancelTurnFollowsTheTopAgentWindow) {
  fake& f = OpenAgent("Bot");
  // With no agents file the items are the explaining entry, the separator and then the cancel
  // item, which puts it at index 2.
  EXPECT_EQ(Items()[2], "~C~ancel turn [Esc] (off)");
  f.session->PromptWith("hello");
  // The request is kept for its id: the turn ends only when the agent answers this very prompt.
  JSON prompt = f.agent->Expect("session/prompt");
  ASSERT_TRUE(Pump([&] { return f.session->Running(); }));
  EXPECT_EQ(Items()[2], "~C~ancel turn [Esc]");
  a->NewFile();
  // The turn is still running, but the item looks only at the window on top, which is now an
  // editor.
  EXPECT_EQ(Items()[2], "~C~ancel turn [Esc] (off)");
  a->Desktop().Focus(f.window);
  a->CancelAgentTurn();
  EXPECT_EQ(f.agent->Expect("session/cancel")["params"]["sessionId"], "s1");
  // Cancelling only asks the agent to stop. The session counts as running until the prompt is
  // answered, here with the stop reason "cancelled".
  f.agent->Reply(prompt["id"], {{"stopReason", "cancelled"}});
  ASSERT_TRUE(Pump([&] { return !f.session->Running(); }));
}

TEST_F(AgentMenuTest, NewAgentFailures) {
  a->NewAgent("Nobody");
  EXPECT_EQ(a->TopDialog()->Title(), "Agents");
  EXPECT_EQ(DialogText().find("No agent called \"Nobody\" is configured."), 0u) << DialogText();
  // Closes the first box, so that the title checked after the second attempt belongs to a new one.
  Key(K(tty::Key::Enter));
  // This failure comes from loading the file, before any agent is looked up by name, so the
  // desktop stays empty.
  AgentsFile("[[agent]]\nname = 'X'\n");
  a->NewAgent("X");
  EXPECT_EQ(a->TopDialog()->Title(), "Agents");
  EXPECT_TRUE(a->Desktop().Windows().empty());
}

TEST_F(AgentMenuTest, CopiedLinesPasteIntoAnEditor) {
  AppPeer::AgentsOf(*a).Copy("one\ntwo");
  EXPECT_EQ(a->StatusBar().Message(), "Copied 2 lines");
  EXPECT_EQ(screen->Clipboard(), "one\ntwo");
  // A line break at the end opens another, empty line, so "x\n" counts as 2 lines, just as
  // "one\ntwo" does.
  AppPeer::AgentsOf(*a).Copy("x\n");
  EXPECT_EQ(a->StatusBar().Message(), "Copied 2 lines");
  // Puts the two lines back on the clipboard, since the copy before replaced them and the paste
  // below expects them.
  AppPeer::AgentsOf(*a).Copy("one\ntwo");
  a->NewFile();
  Key(K(tty::Key::Insert, tty::ModShift));
  EXPECT_EQ(View()->Buffer().Text(), "one\ntwo");
}

TEST_F(AgentMenuTest, CtrlWClosesAnAgentWindow) {
  fake& f = OpenAgent("Bot");
  // The pointer is kept from before the close and serves afterwards only for the lookup in Holds;
  // the window itself must not be used any more.
  ui::Window* w = f.window;
  Key(K(tty::Key::CtrlW));
  EXPECT_FALSE(AppPeer::AgentsOf(*a).Holds(w));
  EXPECT_TRUE(a->Desktop().Windows().empty());
  // The session's end closed the agent's side of the connection.
  EXPECT_TRUE(f.agent->Recv().is_null());
}

TEST_F(AgentMenuTest, ProjectFilesForMentions) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/.git/objects' '" + dir + "/.hidden' '" + dir + "/many'").c_str()), 0);
  Write(".git/objects/x", "");
  Write(".hidden/h.py", "");
  Write("a.py", "");
  ASSERT_EQ(symlink("a.py", (dir + "/link.py").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  // More files than the limit allows, with names padded to four digits so that their sorted order
  // is their number order.
  for (int i = 0; i < 7000; ++i) Write(fmt::format("many/f{:04}", i), "");
  Write("z.py", "");
  const std::vector<acp::Mention> files = projectMentions(project);
  ASSERT_EQ(files.size(), projectFileLimit);
  // Hidden folders are listed but .git is not: ".git/objects/x" would sort before ".hidden/h.py".
  EXPECT_EQ(files[0].Name, ".hidden/h.py");
  EXPECT_EQ(files[0].Path, project + "/.hidden/h.py");
  EXPECT_EQ(files[1].Name, "a.py");
  // The link would come between "a.py" and "many", so finding f0000 here shows that links are left
  // out.
  EXPECT_EQ(files[2].Name, "many/f0000");
  // Two files come before the folder many, so with a limit of 5000 it gives 4998 names, f0000 to
  // f4997, and z.py is cut off.
  EXPECT_EQ(files.back().Name, "many/f4997");
  // Names are relative to the folder that is asked for, so the same file is now plain "h.py".
  const std::vector<acp::Mention> few = projectMentions(project + "/.hidden");
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0].Name, "h.py");
}

}  // namespace
}  // namespace app

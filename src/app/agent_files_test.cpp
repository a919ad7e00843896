#include "app/agent_files.h"

#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include "app/agent_test_util.h"
#include "base/path.h"
#include "testutil/testutil.h"

namespace app {
namespace {

using acp::JSON;
using testing::K;

class AgentFilesTest : public testing::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    outside = home + "/secret.txt";
    std::ofstream(outside) << "key\n";
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  }
  // The agent reads or writes path; the reply's error text, or "" with
  // the content read.
  std::pair<std::string, std::string> ReadAs(fake& f, const std::string& path) {
    const JSON r = Ask(f, ++id, "fs/read_text_file", {{"path", path}});
    if (r.contains("error")) return {r["error"].value("message", "?"), ""};
    return {"", r["result"].value("content", "?")};
  }
  std::string WriteAs(fake& f, const std::string& path, const std::string& content) {
    const JSON r = Ask(f, ++id, "fs/write_text_file", {{"path", path}, {"content", content}});
    if (r.contains("error")) return r["error"].value("message", "?");
    EXPECT_EQ(r["result"], JSON::object());
    return "";
  }
  std::string WriteBig(fake& f, const std::string& path, std::int64_t over);
  std::vector<std::string> Notices(const fake& f) { return acp::testing::textsOf(*f.session, acp::EntryNotice); }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::string outside;
  int id = 100;
};

TEST_F(AgentFilesTest, ReadsAreConfinedToTheProject) {
  Write("a.py", "print(1)\n");
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/leak").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/a.py").c_str(), (dir + "/sub/alias.py").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  {
    std::ofstream big(dir + "/big.bin");
    big.seekp(agentFileLimit);
    big.put('x');
  }
  struct row {
    std::string path, wantErr, wantText;
  };
  const row rows[] = {
      {dir + "/a.py", "", "print(1)\n"},
      {"a.py", "", "print(1)\n"},
      {dir + "/sub/../a.py", "", "print(1)\n"},
      {dir + "/sub/alias.py", "", "print(1)\n"},
      {outside, "outside the project: " + outside, ""},
      {dir + "/../secret.txt", "outside the project: " + dir + "/../secret.txt", ""},
      {"../secret.txt", "outside the project: ../secret.txt", ""},
      {dir + "/leak", "outside the project: " + dir + "/leak", ""},
      {"/etc/passwd", "outside the project: /etc/passwd", ""},
      {dir + "/pipe", "not a regular file: " + dir + "/pipe", ""},
      {dir + "/sub", "not a regular file: " + dir + "/sub", ""},
      {dir + "/big.bin", "larger than 16 MiB: " + dir + "/big.bin", ""},
      {dir + "/missing.py", "open " + dir + "/missing.py: no such file or directory", ""},
  };
  fake& f = OpenAgent("Bot");
  for (const row& r : rows) {
    const auto [err, text] = ReadAs(f, r.path);
    EXPECT_EQ(err, r.wantErr) << r.path;
    EXPECT_EQ(text, r.wantText) << r.path;
  }
  // Each refusal is told in the conversation too; a missing file is not.
  const std::vector<std::string> notices = Notices(f);
  ASSERT_EQ(notices.size(), 8u);
  EXPECT_EQ(notices[0], "Refused to read — outside the project: " + outside);
  EXPECT_EQ(notices[7], "Refused to read — larger than 16 MiB: " + dir + "/big.bin");
}

TEST_F(AgentFilesTest, WritesAreConfinedToTheProject) {
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/leak").c_str()), 0);
  ASSERT_EQ(symlink((home + "/planted").c_str(), (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/made.py").c_str(), (dir + "/to-made").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  struct row {
    std::string path, wantErr;
  };
  const row rows[] = {
      {outside, "outside the project: " + outside},
      {dir + "/../secret.txt", "outside the project: " + dir + "/../secret.txt"},
      {dir + "/leak", "outside the project: " + dir + "/leak"},
      {dir + "/dangling", "outside the project: " + dir + "/dangling"},
      {home + "/new.txt", "outside the project: " + home + "/new.txt"},
      {dir + "/pipe", "not a regular file: " + dir + "/pipe"},
      {dir + "/sub", "not a regular file: " + dir + "/sub"},
      {dir, "not a regular file: " + dir},
      {dir + "/nodir/x.py", "open " + dir + "/nodir/x.py: no such file or directory"},
      // A link inside to a file not there yet places the file where it points.
      {dir + "/to-made", ""},
  };
  fake& f = OpenAgent("Bot");
  for (const row& r : rows) EXPECT_EQ(WriteAs(f, r.path, "pwned\n"), r.wantErr) << r.path;
  EXPECT_EQ(Read("../secret.txt"), "key\n");
  EXPECT_FALSE(std::ifstream(home + "/planted").good());
  EXPECT_FALSE(std::ifstream(home + "/new.txt").good());
  EXPECT_FALSE(Exists("nodir"));
  EXPECT_EQ(Read("made.py"), "pwned\n");
  EXPECT_EQ(Notices(f).size(), 8u);
}

TEST_F(AgentFilesTest, WritesToDiskAreWholeAndKeepTheMode) {
  Write("old.py", "old\n");
  ASSERT_EQ(chmod((dir + "/old.py").c_str(), 0600), 0);
  ASSERT_EQ(symlink("old.py", (dir + "/link.py").c_str()), 0);
  fake& f = OpenAgent("Bot");
  EXPECT_EQ(WriteAs(f, dir + "/new.py", "new\n"), "");
  EXPECT_EQ(Read("new.py"), "new\n");
  EXPECT_EQ(ModeOf(dir + "/new.py"), 0644u);
  // Through a link inside the project: the file it names is replaced, the
  // link stays.
  EXPECT_EQ(WriteAs(f, "link.py", "newer\n"), "");
  EXPECT_EQ(Read("old.py"), "newer\n");
  EXPECT_EQ(ModeOf(dir + "/old.py"), 0600u);
  EXPECT_TRUE(base::Lstat(dir + "/link.py")->IsSymlink);
}

TEST_F(AgentFilesTest, OpenBuffersAreServed) {
  Write("a.py", "disk\n");
  ASSERT_EQ(symlink("a.py", (dir + "/b.py").c_str()), 0);
  ASSERT_TRUE(a->Open(dir + "/b.py"));  // opened through a link
  editor::View* v = View();
  fake& f = OpenAgent("Bot");
  // Unmodified: the disk, which is the same text.
  EXPECT_EQ(ReadAs(f, dir + "/a.py").second, "disk\n");
  // Modified: the unsaved text.
  v->Buffer().SetText("unsaved\n");
  EXPECT_EQ(ReadAs(f, "a.py").second, "unsaved\n");
  EXPECT_EQ(Read("a.py"), "disk\n");
}

TEST_F(AgentFilesTest, AWindowOpenedThroughALinkToAFileNotMadeYetIsFound) {
  ASSERT_EQ(symlink("real.py", (dir + "/link.py").c_str()), 0);
  ASSERT_TRUE(a->Open(dir + "/link.py"));
  editor::View* v = View();
  fake& f = OpenAgent("Bot");
  // The window and the agent name one file, before the first save creates
  // it and after.
  EXPECT_EQ(WriteAs(f, "real.py", "first\n"), "");
  EXPECT_EQ(v->Buffer().Text(), "first\n");
  EXPECT_FALSE(Exists("real.py"));
  a->Desktop().Focus(a->Desktop().Windows().front().get());
  a->SaveFile();
  EXPECT_EQ(Read("real.py"), "first\n");
  EXPECT_TRUE(base::Lstat(dir + "/link.py")->IsSymlink);
  EXPECT_EQ(WriteAs(f, dir + "/real.py", "second\n"), "");
  EXPECT_EQ(v->Buffer().Text(), "second\n");
  EXPECT_EQ(Read("real.py"), "first\n");
}

TEST_F(AgentFilesTest, WritingAnOpenFileChangesItsBuffer) {
  Write("a.py", "one\ntwo\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  editor::View* v = View();
  fake& f = OpenAgent("Bot");
  EXPECT_EQ(WriteAs(f, "a.py", "uno\r\ndos\r\n"), "");
  buffer::Buffer& b = v->Buffer();
  EXPECT_EQ(b.Text(), "uno\r\ndos\r\n");
  EXPECT_TRUE(b.CRLF());
  EXPECT_TRUE(b.Modified());
  EXPECT_EQ(Read("a.py"), "one\ntwo\n");
  // The agent now reads its own unsaved text.
  EXPECT_EQ(ReadAs(f, dir + "/a.py").second, "uno\r\ndos\r\n");
  // Saving keeps the agent's line endings; Undo brings the old text back.
  a->Desktop().Focus(a->Desktop().Windows().front().get());
  a->SaveFile();
  EXPECT_EQ(Read("a.py"), "uno\r\ndos\r\n");
  // (The line-ending style is the buffer's and stays as the agent left it.)
  a->Undo();
  ASSERT_EQ(b.LineCount(), 2);
  EXPECT_EQ(b.Line(0), "one");
  EXPECT_EQ(b.Line(1), "two");
}

// An agent's write is an edit like typing: the window is marked modified
// at once, autosave saves it once its delay has passed, and one undo gives
// the old text back.
TEST_F(AgentFilesTest, AWriteIntoAnOpenFileIsAnEditLikeTyping) {
  auto clock = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  a->SetSteadyClock([&] { return clock; });
  settings::Settings s;
  s.Autosave = true;
  s.AutosaveDelay = std::chrono::seconds(2);
  a->UseSettings(s, dir + "/.zavro-python/settings.toml");
  Write("a.py", "one\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  ui::Window* win = a->Desktop().Active();
  editor::View* v = View();
  fake& f = OpenAgent("Bot");
  EXPECT_EQ(WriteAs(f, "a.py", "uno\n"), "");
  EXPECT_EQ(win->Title(), "a.py *");
  EXPECT_EQ(Read("a.py"), "one\n");
  clock += std::chrono::seconds(2);
  ASSERT_TRUE(Pump([&] { return Read("a.py") == "uno\n"; }));
  EXPECT_EQ(win->Title(), "a.py");
  a->Desktop().Focus(win);
  a->Undo();
  EXPECT_EQ(v->Buffer().Text(), "one\n");
}

// Writes are held to the bound reads are held to, and the refusal is noted
// in the conversation; a write of just the bound goes through.
// A write of limit + over bytes, each a message of 16 MiB: the refusal's
// text, or "" when the write was done. The write just over the limit and
// the one at it are tests of their own, so that ctest runs them side by
// side.
std::string AgentFilesTest::WriteBig(fake& f, const std::string& path, std::int64_t over) {
  const std::string content(static_cast<std::size_t>(agentFileLimit + over), 'x');
  f.agent->Send({{"jsonrpc", "2.0"},
                 {"id", ++id},
                 {"method", "fs/write_text_file"},
                 {"params", {{"sessionId", "s1"}, {"path", path}, {"content", content}}}});
  // Messages this size take a while on a busy machine: a bound of their own.
  JSON reply;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (reply.is_null() && std::chrono::steady_clock::now() < until) {
    Frame();
    reply = f.agent->Recv(1);
  }
  if (!reply.is_object()) return "no answer";
  if (reply.contains("error")) return reply["error"].value("message", "?");
  return "";
}

TEST_F(AgentFilesTest, WritesLargerThanTheLimitAreRefused) {
  Write("a.py", "one\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  editor::View* v = View();
  fake& f = OpenAgent("Bot");
  EXPECT_EQ(WriteBig(f, "a.py", 1), "larger than 16 MiB: a.py");
  EXPECT_EQ(v->Buffer().Text(), "one\n");
  EXPECT_EQ(Notices(f), std::vector<std::string>{"Refused to write — larger than 16 MiB: a.py"});
}

TEST_F(AgentFilesTest, AWriteOfTheLimitIsDone) {
  fake& f = OpenAgent("Bot");
  EXPECT_EQ(WriteBig(f, "new.py", 0), "");
  EXPECT_EQ(Read("new.py").size(), static_cast<std::size_t>(agentFileLimit));
}

TEST_F(AgentFilesTest, ClosingAWindowFailsTheRequestWaitingForTheLoop) {
  Write("a.py", "x\n");
  fake& f = OpenAgent("Bot");
  while (screen->Pending() > 0) (void)screen->PollEvent();
  // The loop does not run: the read waits for it while the window closes.
  f.agent->Send({{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "fs/read_text_file"},
                 {"params", {{"sessionId", "s1"}, {"path", dir + "/a.py"}}}});
  // The read has reached the file service once it has woken the loop.
  ASSERT_TRUE(testutil::Eventually([&] { return screen->Pending() > 0; }));
  AppPeer::CloseAgent(*a, f.window);
  EXPECT_FALSE(AppPeer::IsAgentWindow(*a, f.window));
}

}  // namespace
}  // namespace app

/*
 * Checks how prompts become content blocks, and two helpers for the agent's requests: slice, which
 * cuts a text by lines, and the choice of a reject option. The block tests compare the JSON of a
 * whole block list, joined by shape, so a change in the order, number or fields of the blocks
 * shows up. They need no agent and no project files, as the file reader is a lambda or null.
 */
#include "acp/prompt.h"

#include <gtest/gtest.h>

#include "acp/permission.h"

namespace acp {
namespace {

std::string shape(const std::vector<ContentBlock>& blocks) {
  std::string out;
  for (const ContentBlock& b : blocks) {
    if (!out.empty()) out += " | ";
    out += jsonrpc::Encode(ToJSON(b));
  }
  return out;
}

TEST(Prompt, Blocks) {
  const std::vector<Mention> files = {{"a.py", "/p/a.py"}, {"a.py.txt", "/p/a.py.txt"}, {"README", "/p/README"}};
  auto read = [](const std::string& path) -> base::Expected<std::string> {
    // With embedding on, a file that cannot be read must still come out as a link.
    if (path == "/p/README") return base::Fail(base::Error("unreadable"));
    return "text of " + path;
  };
  struct tc {
    std::string_view text;
    bool embed;
    std::string want;
  };
  // In "@a.pyx" the name a.py is followed by "x", so the whole stays text; in "@a.py.txt" the dot
  // rules out a.py and leaves the longer name.
  const tc cases[] = {
      {"", true, ""},
      {"plain", true, R"({"type":"text","text":"plain"})"},
      {"see @a.py and @a.py.txt", false,
       R"({"type":"text","text":"see "} | {"type":"resource_link","uri":"file:///p/a.py","name":"a.py","mimeType":"text/x-python"} | )"
       R"({"type":"text","text":" and "} | {"type":"resource_link","uri":"file:///p/a.py.txt","name":"a.py.txt","mimeType":"text/plain"})"},
      {"@a.pyx", true, R"({"type":"text","text":"@a.pyx"})"},
      {"@a.py\tok", true,
       R"({"type":"resource","resource":{"uri":"file:///p/a.py","mimeType":"text/x-python","text":"text of /p/a.py"}} | )"
       R"({"type":"text","text":"\tok"})"},
      {"@README", true,
       R"({"type":"resource_link","uri":"file:///p/README","name":"README","mimeType":"text/plain"})"},
  };
  for (const tc& c : cases) EXPECT_EQ(shape(blocksFor(c.text, files, c.embed, read)), c.want) << c.text;
}

// The text of [P1] holds "@a.py" itself. It must stay text, which depends on expanding the pastes
// after the mentions are cut.
TEST(Prompt, PastesAreExpandedInTextBlocksOnly) {
  const std::vector<Paste> pastes = {{"[P1]", "first @a.py"}, {"[P2]", "second"}};
  std::vector<ContentBlock> blocks = blocksFor("[P1] [P2] @a.py [P1]", {{"a.py", "/p/a.py"}}, false, nullptr);
  blocks = expandPastes(std::move(blocks), pastes);
  EXPECT_EQ(shape(blocks),
            R"({"type":"text","text":"first @a.py second "} | )"
            R"({"type":"resource_link","uri":"file:///p/a.py","name":"a.py","mimeType":"text/x-python"} | )"
            R"({"type":"text","text":" first @a.py"})");
}

TEST(Prompt, MentionURIsAreEscaped) {
  // A blank, "%", "#" or "?" in a name must not make the agent read another
  // file, or none.
  const Mention m{"my dir/100% #1?.py", "/p/my dir/100% #1?.py"};
  EXPECT_EQ(m.URI(), "file:///p/my%20dir/100%25%20%231%3F.py");
  EXPECT_EQ(shape(blocksFor("@my dir/100% #1?.py", {m}, false, nullptr)),
            R"({"type":"resource_link","uri":"file:///p/my%20dir/100%25%20%231%3F.py","name":"my dir/100% #1?.py","mimeType":"text/x-python"})");
}

TEST(Prompt, MimeTypes) {
  EXPECT_EQ(mimeOf("/p/a.PY"), "text/x-python");
  EXPECT_EQ(mimeOf("/p/README"), "text/plain");
  EXPECT_EQ(mimeOf("/p/x.unknown-extension"), "text/plain");
  const std::string html = systemMimeType(".html");
  // The system's table differs between machines, so this is checked only where it knows .html, and
  // against its own answer without parameters.
  if (!html.empty()) {
    EXPECT_EQ(mimeOf("/p/page.HTML"), html.substr(0, html.find(';')));
  }
}

TEST(Requests, Slice) {
  const std::string five = "1\n2\n3\n4\n5\n";
  struct tc {
    std::optional<std::int64_t> line, limit;
    std::string want;
  };
  // Lines count from 1, and 0 or less means the first; a negative limit means none, while 0 gives
  // nothing. {5, 9} asks beyond the end and gets the one line left.
  const tc cases[] = {
      {3, 2, "3\n4\n"}, {9, std::nullopt, ""}, {std::nullopt, 0, ""}, {4, -1, "4\n5\n"},
      {0, 1, "1\n"},    {-3, 2, "1\n2\n"},      {5, 9, "5\n"},
  };
  for (const tc& c : cases) {
    EXPECT_EQ(slice(five, c.line, c.limit), c.want) << c.line.value_or(-99) << "," << c.limit.value_or(-99);
  }
  EXPECT_EQ(slice("a\r\nb", std::nullopt, std::nullopt), "a\r\nb");
  EXPECT_EQ(slice("a\r\nb", 1, std::nullopt), "a\nb\n");
  EXPECT_EQ(slice("", 1, 5), "");
}

TEST(Requests, RejectOption) {
  Permission p;
  EXPECT_EQ(p.RejectOption(), "");
  p.Options = {{"a", "Allow", "allow_once"}, {"ra", "Never", "reject_always"}, {"r", "Reject", "reject_once"}};
  EXPECT_EQ(p.RejectOption(), "r");
  // This removes the one-time reject; the lasting "reject_always" must not be picked in its place.
  p.Options.pop_back();
  EXPECT_EQ(p.RejectOption(), "");
}

}  // namespace
}  // namespace acp

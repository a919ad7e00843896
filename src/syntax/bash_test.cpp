/*
 * Tests the shell and Dockerfile scanners in three ways. Tables of short texts fix the exact
 * spans, sweeps run the scanners over whatever matching files the machine has, and random edits
 * compare the incremental cache with a full rescan. The registry tests check how a path and a
 * first line lead to a language name. Tests that go through the registry call RegisterBuiltins
 * first, so that each can be run alone.
 */
#include "syntax/bash.h"

#include <gtest/gtest.h>

#include <fstream>

#include "syntax/dockerfile.h"
#include "syntax/registry.h"
#include "syntax/scanner_testing.h"

namespace syntax {
namespace {

using testing::Case;
using testing::RunCases;

// Each case is a text and one string per line of it, with the spans written as class:text and
// joined by " | ". Blanks and other uncoloured runes do not appear. In "2>&1" the digit ends at
// ">", the operator run takes ">&", and the last digit is a number again, hence three spans.
TEST(BashScannerTest, Lines) {
  RunCases(
      highlightBash,
      {
          {"echo \"a $HOME b\" # note", {"builtin:echo | string:\"a  | builtin:$HOME | string: b\" | comment:# note"}},
          {"x=$(ls (a) | wc)", {"identifier:x | operator:= | builtin:$(ls (a) | wc)"}},
          {"if grep x; then ls; fi",
           {"keyword:if | identifier:grep | identifier:x | punctuation:; | keyword:then | identifier:ls | "
            "punctuation:; | keyword:fi"}},
          {"ls -la --all", {"function:ls | identifier:-la | identifier:--all"}},
          {"FOO=bar", {"identifier:FOO | operator:= | identifier:bar"}},
          {"a && b || c >> f 2>&1",
           {"function:a | operator:&& | identifier:b | operator:|| | identifier:c | operator:>> | identifier:f | "
            "number:2 | operator:>& | number:1"}},
          {"echo 'it''s' \"q\\\"x\"", {"builtin:echo | string:'it' | string:'s' | string:\"q\\\"x\""}},
          {"echo 'a\\' b", {"builtin:echo | string:'a\\' | identifier:b"}},  // no escapes in single quotes
          {"echo \"${x:-\"d\"}\" $? $ $",
           {"builtin:echo | string:\" | builtin:${x:-\"d\"} | string:\" | builtin:$? | builtin:$  | builtin:$"}},
          {"echo \"cost: 5$\" x", {"builtin:echo | string:\"cost: 5$\" | identifier:x"}},
          {"echo \"open\nnext line", {"builtin:echo | string:\"open", "function:next | identifier:line"}},
          {"true; exit 1", {"constant:true | punctuation:; | keyword:exit | number:1"}},
          {"echo x#y", {"builtin:echo | identifier:x | comment:#y"}},
          {"ünïcode ×", {"function:n | identifier:code"}},  // letters are ASCII only
          {"", {""}},
      });
}

// Lines are scanned without carry here too: after "RUN a \" the next line's RUN is again a
// keyword, while install, which is no instruction, is an identifier. Instructions match in any
// case, as "run" shows. A colon stays inside the image name python:3.12-slim but is punctuation
// after $PATH.
TEST(DockerfileScannerTest, Lines) {
  RunCases(
      highlightDockerfile,
      {
          {"run apt-get update", {"keyword:run | identifier:apt-get | identifier:update"}},
          {"COPY --from=build /app /app",
           {"keyword:COPY | attribute:--from | punctuation:= | identifier:build | identifier:/app | identifier:/app"}},
          {"ENV PATH=$PATH:/x",
           {"keyword:ENV | identifier:PATH | punctuation:= | builtin:$PATH | punctuation:: | identifier:/x"}},
          {"FROM python:3.12-slim AS build",
           {"keyword:FROM | identifier:python:3.12-slim | keyword:AS | identifier:build"}},
          {"RUN make \\\n    install", {"keyword:RUN | identifier:make | operator:\\", "identifier:install"}},
          {"RUN a \\\nRUN b", {"keyword:RUN | identifier:a | operator:\\", "keyword:RUN | identifier:b"}},
          {"  # comment", {"comment:# comment"}},
          {"EXPOSE 8080 ${PORT} \"x\" 'y",
           {"keyword:EXPOSE | number:8080 | builtin:${PORT} | string:\"x\" | string:'y"}},
          {"HEALTHCHECK NONE", {"keyword:HEALTHCHECK | keyword:NONE"}},
          {"notaninstruction x", {"identifier:notaninstruction | identifier:x"}},
          {"CMD [\"a\", \"b\"]",
           {"keyword:CMD | punctuation:[ | string:\"a\" | punctuation:, | string:\"b\" | punctuation:]"}},
          {"ARG a\\b", {"keyword:ARG | identifier:a | identifier:b"}},
      });
}

TEST(BashScannerTest, Registered) {
  RegisterBuiltins();
  // The extension matches whatever its case. The next two lines have a path that says nothing, so
  // the interpreter decides, with its options ignored and env looked through.
  EXPECT_EQ(LanguageOf("run.SH", "").Name, "bash");
  EXPECT_EQ(LanguageOf("x", "#!/bin/dash -e").Name, "bash");
  EXPECT_EQ(LanguageOf("x", "#!/usr/bin/env ksh").Name, "bash");
  // The file name Dockerfile also matches with a suffix after it.
  EXPECT_EQ(LanguageOf("/src/Dockerfile.dev", "").Name, "dockerfile");
  EXPECT_EQ(LanguageOf("a.Containerfile", "").Name, "dockerfile");
  // Two lines, because the text after the final newline counts as a line of its own, though empty.
  EXPECT_EQ(Highlight("bash", "ls\n").size(), 2u);
  EXPECT_EQ(Highlight("dockerfile", "RUN x").front().size(), 2u);
}

// A file that cannot be opened gives an empty string, which leaves LanguageOf only the path to go
// by.
std::string firstLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
}

// The system's own shell scripts.
TEST(BashScannerTest, SystemScriptsSweep) {
  RegisterBuiltins();
  // No name patterns are given, since installed scripts often have no extension; the filter reads
  // each candidate's first line instead.
  const auto files = testing::FindFiles({"/usr/bin", "/usr/sbin", "/etc"}, {}, 300, [](const std::string& p) {
    return LanguageOf(p, firstLine(p)).Name == "bash";
  });
  // A system without such scripts skips the test; once there are files, a result of zero from
  // Sweep is a failure.
  if (files.empty()) GTEST_SKIP() << "no shell scripts in /usr/bin or /etc";
  EXPECT_GT(testing::Sweep(highlightBash, files), 0u);
}

TEST(DockerfileScannerTest, SystemFilesSweep) {
  RegisterBuiltins();
  // Chosen by name alone: the filter passes an empty first line, so no file is opened to decide.
  const auto files =
      testing::FindFiles({"/usr"}, {"Dockerfile*", "Containerfile*", "*.dockerfile", "*.containerfile"}, 100,
                         [](const std::string& p) { return LanguageOf(p, "").Name == "dockerfile"; });
  if (files.empty()) GTEST_SKIP() << "no container files under /usr";
  EXPECT_GT(testing::Sweep(highlightDockerfile, files), 0u);
}

TEST(BashCacheTest, RandomEditsMatchAFullRescan) {
  RegisterBuiltins();
  // The pieces are mostly ones that open or close something, such as a quote or "$(", so that a
  // small edit can change the colours of the rest of its line.
  testing::RandomEditsMatchAFullRescan(
      "bash", {U"\"", U"'", U"$(", U")", U"${", U"}", U"#", U"echo ", U"x=", U" -v", U"\\", U"if "}, U"\"'$#(x ");
  testing::RandomEditsMatchAFullRescan("dockerfile", {U"RUN ", U"\"", U"--from=", U"$", U"{", U"\\", U"#", U" a:b"},
                                       U"\"'$#\\ ", 8);
}

}  // namespace
}  // namespace syntax

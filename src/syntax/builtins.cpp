#include "syntax/registry.h"

namespace syntax {

// The languages the core colours itself. A language whose scanner is not
// wired in yet is still detected and colours nothing.
void RegisterBuiltins() {
  Register(Definition{"toml", {".toml"}, {}, {}, nullptr, nullptr});
  Register(Definition{"markdown", {".md", ".markdown"}, {}, {}, nullptr, nullptr});
  Register(Definition{"javascript", {".js", ".mjs", ".cjs"}, {}, {}, nullptr, nullptr});
  Register(Definition{"html", {".html", ".htm"}, {}, {}, nullptr, nullptr});
  Register(Definition{
      "dockerfile", {".dockerfile", ".containerfile"}, {"Dockerfile", "Containerfile"}, {}, nullptr, nullptr});
  Register(Definition{
      "xml", {".xml", ".xsd", ".xsl", ".xslt", ".svg", ".plist", ".csproj", ".pom"}, {}, {}, nullptr, nullptr});
  Register(Definition{"yaml", {".yaml", ".yml"}, {}, {}, nullptr, nullptr});
  Register(Definition{"bash", {".sh", ".bash", ".zsh"}, {}, {"sh", "bash", "zsh", "dash", "ksh"}, nullptr, nullptr});
}

}  // namespace syntax

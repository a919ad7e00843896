/*
 * Fills the registry with eight definitions, one per language. Each gives the name, the
 * extensions, file names and interpreters that lead to it, and two ways to colour. The cache
 * prefers the line step and falls back to colouring the whole text only for a definition without
 * one. Lookups by path or name find these languages only after this has run.
 */
#include "syntax/bash.h"
#include "syntax/dockerfile.h"
#include "syntax/html.h"
#include "syntax/javascript.h"
#include "syntax/markdown.h"
#include "syntax/registry.h"
#include "syntax/toml.h"
#include "syntax/xml.h"
#include "syntax/yaml.h"

namespace syntax {

// The languages the core colours itself. Each registers its whole-text
// colouring and the same scanner as a line step, for the incremental cache.
void RegisterBuiltins() {
  // The first argument of StepOf is the type the scanner carries from line to line, and it must
  // match that scanner's own.
  Register(Definition{"toml", {".toml"}, {}, {}, highlightTOML, StepOf<tomlCarry, scanTOMLLine>});
  Register(Definition{"markdown", {".md", ".markdown"}, {}, {}, highlightMarkdown, StepOf<char32_t, scanMarkdownLine>});
  Register(Definition{
      "javascript", {".js", ".mjs", ".cjs"}, {}, {}, highlightJavaScript, StepOf<javaScriptCarry, scanJavaScriptLine>});
  Register(Definition{"html", {".html", ".htm"}, {}, {}, highlightHTML, StepOf<htmlCarry, scanHTMLLine>});
  Register(Definition{"dockerfile",
                      {".dockerfile", ".containerfile"},
                      {"Dockerfile", "Containerfile"},
                      {},
                      highlightDockerfile,
                      StepOf<NoCarry, scanDockerfileLine>});
  Register(Definition{"xml",
                      {".xml", ".xsd", ".xsl", ".xslt", ".svg", ".plist", ".csproj", ".pom"},
                      {},
                      {},
                      highlightXML,
                      StepOf<xmlCarry, scanXMLLine>});
  Register(Definition{"yaml", {".yaml", ".yml"}, {}, {}, highlightYAML, StepOf<yamlCarry, scanYAMLLine>});
  // The interpreter names catch scripts without an extension, such as one starting with
  // "#!/bin/dash -e".
  Register(Definition{"bash",
                      {".sh", ".bash", ".zsh"},
                      {},
                      {"sh", "bash", "zsh", "dash", "ksh"},
                      highlightBash,
                      StepOf<NoCarry, scanBashLine>});
}

}  // namespace syntax

/*
 * Pins down how protocol records are read from a server's JSON and how they are written back. The
 * decode functions return either a value or an error whose text names the unreadable result, while
 * from_json, used directly for hovers and diagnostics, reports bad input by throwing. A JSON null
 * is a valid answer for the decode functions and gives an empty list. Encoding is compared as
 * text, so member order and left-out members count as much as values. The tests share only small
 * helpers that build input, and no state passes between them.
 */
#include "lsp/protocol.h"

#include <gtest/gtest.h>

#include "jsonrpc/nesting.h"
#include "lsp/client.h"

namespace lsp {
namespace {

JSON parse(const char* s) { return JSON::parse(s); }

// The two label functions fall back differently: an unlabelled completion kind gives "?", while an
// unlabelled symbol kind gives an empty string. SymbolFile is a named kind and still has no label,
// so an empty result does not prove that the value is out of range.
TEST(KindsTest, Labels) {
  EXPECT_EQ(String(KindFunction), "func");
  EXPECT_EQ(String(KindTypeParameter), "typar");
  EXPECT_EQ(String(static_cast<CompletionItemKind>(11)), "?");
  EXPECT_EQ(String(SymbolClass), "class");
  EXPECT_EQ(String(SymbolTypeParameter), "type param");
  EXPECT_EQ(String(SymbolFile), "");
  EXPECT_EQ(String(static_cast<SymbolKind>(99)), "");
}

// An empty insert text falls back to the label, and the item's format then applies to the label
// too: "lbl(${1:a})" becomes "lbl(a)" as a snippet, while "$var" stays whole under format 0. A
// format of 0, as when the server sends none, counts as plain text.
TEST(InsertionTest, SnippetSyntaxIsRemovedOnlyFromSnippets) {
  struct {
    std::string label, insert;
    InsertTextFormat format;
    std::string want;
  } cases[] = {
      {"foo", "foo(${1:x}, ${2:y})$0", InsertSnippet, "foo(x, y)"},
      {"print", "print($1)", InsertSnippet, "print()"},
      {"x", "${1}", InsertSnippet, ""},
      {"x", "a${1:unclosed", InsertSnippet, "a"},
      {"x", "$abc$", InsertSnippet, "abc"},
      {"x", "${1:${2:inner}}", InsertSnippet, "${2:inner}"},
      {"lbl(${1:a})", "", InsertSnippet, "lbl(a)"},
      // Plain text keeps every "$".
      {"x", "price = \"$5\"", InsertPlainText, "price = \"$5\""},
      {"$var", "", static_cast<InsertTextFormat>(0), "$var"},
      {"x", "${not:a snippet}", static_cast<InsertTextFormat>(0), "${not:a snippet}"},
  };
  for (const auto& c : cases) {
    CompletionItem item;
    item.Label = c.label;
    item.InsertText = c.insert;
    item.InsertTextFormat = c.format;
    // For a snippet, "foo(${1:x}, ${2:y})$0" keeps the default texts x and y, and $0 vanishes. An
    // unclosed placeholder drops everything from its "${" on, leaving "a". Only one level is
    // unwrapped, so "${1:${2:inner}}" still yields "${2:inner}".
    EXPECT_EQ(item.Insertion(), c.want) << c.label << " / " << c.insert;
  }
}

// The contents may be an object with a value, a bare string, or a list mixing both. List entries
// are joined by a blank line and empty ones are skipped, so ["first", second, ""] gives
// "first\n\nsecond" with no trailing separator. A null hover leaves the value empty.
TEST(HoverTest, EveryFormOfContents) {
  struct {
    const char* in;
    std::string want;
  } cases[] = {
      {R"j({"contents":{"kind":"plaintext","value":"def f()"}})j", "def f()"},
      {R"j({"contents":{"kind":"markdown","value":"**f**"},"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}}})j", "**f**"},
      {R"j({"contents":"bare text"})j", "bare text"},
      {R"j({"contents":{"language":"python","value":"x: int"}})j", "x: int"},
      {R"j({"contents":["first",{"language":"python","value":"second"},""]})j", "first\n\nsecond"},
      {R"j({"contents":[]})j", ""},
      {R"j({"contents":{"value":"only value"}})j", "only value"},
      {"null", ""},
  };
  for (const auto& c : cases) {
    Hover h;
    from_json(parse(c.in), h);
    EXPECT_EQ(h.Contents.Value, c.want) << c.in;
  }
  Hover h;
  // A number is none of the accepted forms and must throw instead of reading as an empty hover,
  // which would look like a server with nothing to say.
  EXPECT_ANY_THROW(from_json(parse(R"j({"contents":5})j"), h));
}

TEST(CompletionDecodeTest, ListAndBareItemsAgree) {
  // The empty textEdit object is there to show that it does not make the item unreadable.
  const char* items = R"j([{"label":"append","kind":2,"detail":"list.append","insertText":"append","insertTextFormat":1,"textEdit":{}},{"label":"b"}])j";
  auto bare = decodeCompletion(parse(items));
  // The same items text is wrapped in a list object, so a difference between the two results can
  // come only from the wrapping.
  auto list = decodeCompletion(parse((std::string(R"j({"isIncomplete":true,"items":)j") + items + "}").c_str()));
  ASSERT_TRUE(bare.has_value());
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(bare->size(), 2u);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*bare)[0].Label, "append");
  EXPECT_EQ((*bare)[0].Kind, KindMethod);
  EXPECT_EQ((*bare)[0].Detail, "list.append");
  EXPECT_EQ((*list)[0].Label, (*bare)[0].Label);
  EXPECT_EQ((*list)[1].Label, "b");
  EXPECT_TRUE(decodeCompletion(JSON())->empty());
  // One bad item fails the whole result; it is not dropped from the list.
  auto bad = decodeCompletion(parse(R"j([{"label":3}])j"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "lsp: unreadable completion result: label is not a text");
}

TEST(LocationsDecodeTest, OneOrManyOrNone) {
  const char* one = R"j({"uri":"file:///a.py","range":{"start":{"line":3,"character":4},"end":{"line":3,"character":9}}})j";
  auto single = decodeLocations(parse(one));
  ASSERT_TRUE(single.has_value());
  ASSERT_EQ(single->size(), 1u);
  EXPECT_EQ((*single)[0], (Location{"file:///a.py", Range{{3, 4}, {3, 9}}}));
  // The same location twice stays two entries: decoding does not remove duplicates.
  auto many = decodeLocations(parse((std::string("[") + one + "," + one + "]").c_str()));
  EXPECT_EQ(many->size(), 2u);
  EXPECT_TRUE(decodeLocations(JSON())->empty());
  EXPECT_EQ(decodeLocations(parse("\"x\"")).error().Message(),
            "lsp: unreadable definition result: cannot read string as a location");
  // 1e30 is a JSON number but fits no int, so it is refused instead of being converted. The uri is
  // missing as well, yet the error names the line.
  EXPECT_EQ(decodeLocations(parse(R"j({"range":{"start":{"line":1e30}}})j")).error().Message(),
            "lsp: unreadable definition result: line is not an integer");
}

// Each parent comes directly before its children, which carry its name as Container and a Depth
// one greater. The location is the selection range, the name itself, except for "grow": its
// selection range is all zeros, so the full range from 3:4 to 4:0 is used.
TEST(SymbolsDecodeTest, NestedAreFlattenedDepthFirst) {
  const char* nested = R"j([
    {"name":"Shape","kind":5,"range":{"start":{"line":0,"character":0},"end":{"line":9,"character":0}},
     "selectionRange":{"start":{"line":0,"character":6},"end":{"line":0,"character":11}},
     "children":[
       {"name":"area","kind":6,"range":{"start":{"line":1,"character":4},"end":{"line":2,"character":0}},
        "selectionRange":{"start":{"line":1,"character":8},"end":{"line":1,"character":12}}},
       {"name":"grow","kind":6,"range":{"start":{"line":3,"character":4},"end":{"line":4,"character":0}},
        "selectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}]},
    {"name":"main","kind":12,"range":{"start":{"line":10,"character":0},"end":{"line":11,"character":0}},
     "selectionRange":{"start":{"line":10,"character":4},"end":{"line":10,"character":8}}}])j";
  // Nested symbols carry no uri of their own, so the path of every location comes from the second
  // argument.
  auto got = decodeDocumentSymbols(parse(nested), "file:///s.py");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  std::vector<Symbol> want = {
      {"Shape", SymbolClass, "", 0, {"file:///s.py", {{0, 6}, {0, 11}}}},
      {"area", SymbolMethod, "Shape", 1, {"file:///s.py", {{1, 8}, {1, 12}}}},
      {"grow", SymbolMethod, "Shape", 1, {"file:///s.py", {{3, 4}, {4, 0}}}},
      {"main", SymbolFunction, "", 0, {"file:///s.py", {{10, 4}, {10, 8}}}},
  };
  EXPECT_EQ(*got, want);
}

// Symbols nested levels deep, each the only child of the one before.
std::string nestedSymbols(int levels) {
  std::string out = "[";
  for (int i = 0; i < levels; ++i) {
    out += R"({"name":"f)" + std::to_string(i) + R"(","kind":12)";
    // Only the outermost symbol has a range; the ones below it are decoded without any.
    if (i == 0) out += R"(,"selectionRange":{"start":{"line":0,"character":4},"end":{"line":0,"character":6}})";
    if (i + 1 < levels) out += R"(,"children":[)";
  }
  // The innermost symbol closes with "}" alone, and each one further out must first close its
  // children list. Two levels give [{f0 "children":[{f1}]}], that is, 2 * levels brackets deep.
  for (int i = 0; i < levels; ++i) out += i == 0 ? "}" : "]}";
  return out + "]";
}

// A symbol tree is held to the bound of the message it comes in: two levels
// of the answer a symbol.
TEST(SymbolsDecodeTest, TreesDeeperThanAMessageMayBeAreRefused) {
  // Each symbol costs an object and the list around it, so this many symbols use up the depth a
  // message may have.
  const int most = jsonrpc::maxDepth / 2;
  // Going through jsonrpc::Decode shows that the deepest accepted tree can really arrive as a
  // message.
  auto deepest = jsonrpc::Decode(nestedSymbols(most));
  ASSERT_TRUE(deepest) << deepest.error().Message();
  auto got = decodeDocumentSymbols(*deepest, "file:///s.py");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), static_cast<std::size_t>(most));
  EXPECT_EQ(got->back().Depth, most - 1);
  EXPECT_EQ(got->back().Container, "f" + std::to_string(most - 2));

  // One more symbol needs two more levels than the deepest tree. JSON::parse is used here in place
  // of jsonrpc::Decode, so that the refusal comes from the symbol decoder's own bound.
  auto over = decodeDocumentSymbols(JSON::parse(nestedSymbols(most + 1)), "file:///s.py");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "lsp: unreadable document symbols: nested more than 1000 levels deep");
}

TEST(SymbolsDecodeTest, FlatKeepTheServersContainers) {
  const char* flat = R"j([{"name":"f","kind":12,"containerName":"mod","location":{"uri":"file:///m.py","range":{"start":{"line":2,"character":0},"end":{"line":2,"character":5}}}}])j";
  // A flat symbol names its own file: the location's uri wins over the path passed in, which is
  // deliberately a different one. Its containerName is kept as sent, and Depth stays 0.
  auto doc = decodeDocumentSymbols(parse(flat), "file:///other.py");
  ASSERT_TRUE(doc.has_value());
  std::vector<Symbol> want = {{"f", SymbolFunction, "mod", 0, {"file:///m.py", {{2, 0}, {2, 5}}}}};
  EXPECT_EQ(*doc, want);
  EXPECT_EQ(*decodeWorkspaceSymbols(parse(flat)), want);
  EXPECT_TRUE(decodeDocumentSymbols(JSON(), "x")->empty());
  EXPECT_TRUE(decodeDocumentSymbols(parse("[]"), "x")->empty());
  EXPECT_TRUE(decodeWorkspaceSymbols(JSON())->empty());
  EXPECT_EQ(decodeDocumentSymbols(parse("{}"), "x").error().Message(),
            "lsp: unreadable document symbols: cannot read object as a list");
  EXPECT_EQ(decodeWorkspaceSymbols(parse("[1]")).error().Message(),
            "lsp: unreadable workspace symbols: cannot read number as a symbol");
}

// Only certain members are left out when empty: the saved text, a severity or kind of 0, an empty
// source. Zeros that carry meaning are still written, such as "line":0 in the diagnostic's range.
TEST(RecordsTest, WrittenInTheirOrderWithEmptyMembersLeftOut) {
  struct {
    JSON got;
    const char* want;
  } cases[] = {
      {DidOpenParams{{"file:///a.py", "python", 1, "x = 1\n"}},
       R"j({"textDocument":{"uri":"file:///a.py","languageId":"python","version":1,"text":"x = 1\n"}})j"},
      {DidSaveParams{{"file:///a.py"}, ""}, R"j({"textDocument":{"uri":"file:///a.py"}})j"},
      {referenceParams{{"u"}, {1, 2}, {true}},
       R"j({"textDocument":{"uri":"u"},"position":{"line":1,"character":2},"context":{"includeDeclaration":true}})j"},
      {Diagnostic{{{0, 1}, {0, 2}}, static_cast<Severity>(0), "", "m"},
       R"j({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"m"})j"},
      {CompletionItem{"l", static_cast<CompletionItemKind>(0), "", "", "", "", static_cast<InsertTextFormat>(0)},
       R"j({"label":"l"})j"},
      {DidChangeWatchedFilesParams{{FileEvent{"u", FileCreated}}}, R"j({"changes":[{"uri":"u","type":1}]})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonrpc::Encode(c.got), c.want);
}

TEST(RecordsTest, DiagnosticsIgnoreUnknownMembers) {
  PublishDiagnosticsParams p;
  from_json(parse(R"j({"uri":"file:///a.py","version":3,"diagnostics":[
    {"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":4}},"severity":1,"source":"pyflakes",
     "message":"undefined name 'y'","code":"F821","tags":[1],"relatedInformation":[]},
    {"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":1}},"message":"no severity"}]})j"),
            p);
  EXPECT_EQ(p.URI, "file:///a.py");
  ASSERT_EQ(p.Diagnostics.size(), 2u);
  EXPECT_EQ(p.Diagnostics[0], (Diagnostic{{{1, 0}, {1, 4}}, SeverityError, "pyflakes", "undefined name 'y'"}));
  // A missing severity stays 0, which is none of the named severities, so a reader can tell it
  // from an error.
  EXPECT_EQ(p.Diagnostics[1].Severity, 0);
}

}  // namespace
}  // namespace lsp

// The language server's side of the link: its framing cut from a byte
// stream read in pieces of a size the input chooses, and every decoder of
// the records it answers with, applied to each body. A body must be bytes
// the stream held; a decoder may refuse a record (it throws, and the client
// turns that into an error) but never crash.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "check.h"
#include "pieced_stream.h"
#include "lsp/client.h"
#include "lsp/framing.h"
#include "lsp/protocol.h"

namespace {

template <typename T>
void decodeAs(const lsp::JSON& j) {
  try {
    T v;
    from_json(j, v);
  } catch (const std::exception&) {
  }
}

void decodeAll(const lsp::JSON& j) {
  decodeAs<lsp::Position>(j);
  decodeAs<lsp::Range>(j);
  decodeAs<lsp::Location>(j);
  decodeAs<lsp::Diagnostic>(j);
  decodeAs<lsp::PublishDiagnosticsParams>(j);
  decodeAs<lsp::MarkupContent>(j);
  decodeAs<lsp::Hover>(j);
  decodeAs<lsp::CompletionItem>(j);
  decodeAs<lsp::CompletionList>(j);
  decodeAs<lsp::symbolInformation>(j);
  decodeAs<lsp::documentSymbolNode>(j);
  if (auto symbols = lsp::decodeDocumentSymbols(j, "file:///p/a.py")) {
    for (const auto& s : *symbols) FUZZ_CHECK(s.Depth >= 0);
  }
  (void)lsp::decodeWorkspaceSymbols(j);
  (void)lsp::decodeCompletion(j);
  (void)lsp::decodeLocations(j, "definition");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  PiecedStream peer(data, size);
  const std::string_view input = peer.Input;
  for (;;) {
    auto body = lsp::ReadMessage(peer.Reader);
    if (!body) break;
    FUZZ_CHECK(body->size() <= static_cast<std::size_t>(lsp::MaxMessageBytes));
    FUZZ_CHECK(input.find(*body) != std::string_view::npos);
    const lsp::JSON j = lsp::JSON::parse(*body, nullptr, false);
    if (j.is_discarded()) continue;
    decodeAll(j);
    for (const char* member : {"result", "params"}) {
      if (!j.is_object() || !j.contains(member)) continue;
      const lsp::JSON& m = j[member];
      decodeAll(m);
      if (m.is_array()) {
        for (const auto& e : m) decodeAll(e);
      }
      if (m.is_object()) {
        for (const auto& [key, value] : m.items()) decodeAll(value);
      }
    }
  }
  return 0;
}

// The agent's side of the link: its line framing cut from a byte stream
// read in pieces of a size the input chooses, and the session-update reader
// with the transcript that applies the updates. A message must be one line
// the stream held; an update may be unreadable but never crash, and the
// transcript's texts stay within their cap.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "acp/framing.h"
#include "acp/transcript.h"
#include "acp/wire.h"
#include "check.h"
#include "pieced_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  PiecedStream peer(data, size);
  const std::string_view input = peer.Input;
  acp::Framing framing;
  acp::Transcript transcript;
  transcript.SetAgentName("agent");
  for (;;) {
    auto line = framing.ReadMessage(peer.Reader);
    if (!line) break;
    FUZZ_CHECK(!line->empty());
    FUZZ_CHECK(line->find('\n') == std::string::npos);
    FUZZ_CHECK(line->size() <= acp::MaxMessageBytes);
    FUZZ_CHECK(input.find(*line) != std::string_view::npos);
    const acp::JSON j = acp::JSON::parse(*line, nullptr, false);
    if (j.is_discarded()) continue;
    (void)acp::summarise(j);
    (void)acp::ReadImplementation(j);
    (void)acp::ReadContentBlock(j);
    (void)acp::ReadCommands(j);
    acp::JSON update = j;
    if (j.is_object() && j.contains("params") && j["params"].is_object() && j["params"].contains("update")) {
      update = j["params"]["update"];
    }
    if (auto u = acp::ReadUpdate(update)) {
      transcript.Apply(*u);
    } else {
      FUZZ_CHECK(!u.error().Message().empty());
    }
    if (data[0] & 0x80) transcript.CloseRun();
  }
  for (const auto& e : transcript.Entries()) {
    FUZZ_CHECK(e.Text.size() <= acp::MaxEntryBytes + acp::truncatedMark.size());
  }
  return 0;
}

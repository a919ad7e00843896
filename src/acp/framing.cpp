/*
 * Cuts the incoming byte stream into LF-ended messages and adds the LF on the way out. ReadMessage
 * calls readLine until it gets a non-empty line or an error; readLine gathers slices into one
 * string and checks its length after each, so an endless line can't grow without bound.
 */
#include "acp/framing.h"

namespace acp {

namespace {

// One line without its LF (and one CR before it); the last line of a stream
// counts without an LF too.
base::Expected<std::string> readLine(jsonrpc::BufferedReader& reader) {
  std::string line;
  for (;;) {
    auto done = reader.ReadSlice('\n', line);
    const bool lf = done && *done;
    // The LF is not counted but a CR is: 67108864 bytes and an LF pass, one byte more fails.
    if (line.size() - (lf ? 1 : 0) > MaxMessageBytes) {
      return base::Fail(base::Annotate(ErrMessageTooLarge, "over {} bytes with no newline", MaxMessageBytes));
    }
    if (!done) {
      if (!done.error().Is(jsonrpc::ErrEOF)) return base::Fail(done.error());
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Nothing is left over, so the end of the stream itself is returned, which also stops
      // ReadMessage's loop. A lone final CR counts as nothing.
      if (line.empty()) return base::Fail(done.error());
      return line;
    }
    if (lf) break;
  }
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

base::Expected<std::string> Framing::ReadMessage(jsonrpc::BufferedReader& reader) {
  for (;;) {
    auto line = readLine(reader);
    if (!line || !line->empty()) return line;
  }
}

base::Status Framing::WriteMessage(jsonrpc::Writer& writer, std::string_view message) {
  std::string framed;
  framed.reserve(message.size() + 1);
  framed.append(message);
  framed += '\n';
  if (auto st = writer.Write(framed); !st) return base::Fail(base::Wrap(st.error(), "acp: writing a message"));
  return base::Ok();
}

}  // namespace acp

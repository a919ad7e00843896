/*
 * Reads and writes messages framed by a Content-Length header. Reading takes the header block line
 * by line, turns the length into a checked number and only then asks for the body, so an oversized
 * claim is refused before any of its bytes are gathered. Writing sends a header made from the
 * body's size and then the body.
 */
#include "lsp/framing.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "base/text.h"

namespace lsp {

namespace {

constexpr std::string_view contentLengthHeader = "Content-Length";
// A header line longer than this is not a header: the stream is garbage, and
// gathering it without end would only cost memory.
constexpr std::size_t maxHeaderLine = 64 << 10;

bool equalFold(std::string_view a, std::string_view b) { return base::ToLowerASCII(a) == base::ToLowerASCII(b); }

// Reads the header block and gives the first Content-Length value ("" when
// there is none).
base::Expected<std::string> readContentLength(jsonrpc::BufferedReader& r) {
  std::optional<std::string> value;
  std::string line;
  for (;;) {
    line.clear();
    for (;;) {
      auto got = r.ReadSlice('\n', line);
      if (!got) {
        // An end of stream anywhere in the header block, even halfway through a line, counts as
        // the plain end and is passed on unwrapped.
        if (got.error().Is(jsonrpc::ErrEOF)) return base::Fail(jsonrpc::ErrEOF);
        return base::Fail(base::Wrap(got.error(), "lsp: reading the header"));
      }
      if (*got) break;
      // Checked after each slice that brought no newline, so the line cannot grow without end
      // while one is awaited.
      if (line.size() > maxHeaderLine) {
        return base::Fail(base::Error("lsp: reading the header: header line too long"));
      }
    }
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    const std::string_view name = std::string_view(line).substr(0, colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || name.empty() || name.find_first_of(" \t") != std::string_view::npos) {
      return base::Fail(base::Errorf("lsp: reading the header: malformed MIME header line: {}", line));
    }
    // The first header wins even when its value is empty, since value is set by then; later ones
    // are skipped.
    if (!value && equalFold(name, contentLengthHeader)) {
      value = std::string(base::TrimSpace(std::string_view(line).substr(colon + 1)));
    }
  }
  return value.value_or("");
}

base::Expected<std::int64_t> parseContentLength(const std::string& v) {
  if (v.empty()) return base::Fail(base::Errorf("lsp: the frame has no {} header", contentLengthHeader));
  auto notSize = [&] { return base::Fail(base::Errorf("lsp: {} is {}, which is not a size", contentLengthHeader, base::Quote(v))); };
  std::size_t i = 0;
  bool negative = false;
  if (v[0] == '+' || v[0] == '-') {
    negative = v[0] == '-';
    i = 1;
  }
  if (i == v.size()) return notSize();
  std::int64_t n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return notSize();
    const int d = v[i] - '0';
    // Tested before multiplying, as signed overflow is undefined. With n at 922337203685477580 a
    // next digit 7 just fits the maximum, while 8 lowers the bound to 922337203685477579 and is
    // refused.
    if (n > (std::numeric_limits<std::int64_t>::max() - d) / 10) return notSize();
    n = n * 10 + d;
  }
  // A minus sign is accepted only before zero: "-0" gives 0, "-1" is refused.
  if (negative && n != 0) return notSize();
  if (n > MaxMessageBytes) return base::Fail(base::Annotate(ErrMessageTooLarge, "{} bytes", n));
  return n;
}

}  // namespace

base::Expected<std::string> ReadMessage(jsonrpc::BufferedReader& reader) {
  auto value = readContentLength(reader);
  if (!value) return base::Fail(value.error());
  auto n = parseContentLength(*value);
  if (!n) return base::Fail(n.error());
  std::string body;
  if (auto st = reader.ReadFull(static_cast<std::size_t>(*n), body); !st) {
    return base::Fail(base::Wrap(st.error(), "lsp: reading a {}-byte body", *n));
  }
  return body;
}

namespace {

base::Status writeHeader(jsonrpc::Writer& writer, std::size_t bodySize) {
  if (auto st = writer.Write(fmt::format("{}: {}\r\n\r\n", contentLengthHeader, bodySize)); !st) {
    return base::Fail(base::Wrap(st.error(), "lsp: writing the header"));
  }
  return base::Ok();
}

base::Status bodyWritten(base::Status st) {
  if (!st) return base::Fail(base::Wrap(st.error(), "lsp: writing the body"));
  return base::Ok();
}

}  // namespace

base::Status WriteMessage(jsonrpc::Writer& writer, std::string_view body) {
  if (auto st = writeHeader(writer, body.size()); !st) return st;
  return bodyWritten(writer.Write(body));
}

// Size() has to equal the bytes WriteTo sends, or the reader would look for the next header in the
// wrong place.
base::Status WriteParts(jsonrpc::Writer& writer, const jsonrpc::Parts& body) {
  if (auto st = writeHeader(writer, body.Size()); !st) return st;
  return bodyWritten(body.WriteTo(writer));
}

}  // namespace lsp

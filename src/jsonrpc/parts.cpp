#include "jsonrpc/parts.h"

#include <algorithm>

#include "base/utf8.h"

namespace jsonrpc {

namespace {

// What the quoting writes to: a text, or only the count of its bytes.
void put(std::string& out, std::string_view s) { out.append(s); }
struct counter {
  std::size_t n = 0;
};
void put(counter& out, std::string_view s) { out.n += s.size(); }

// Writes text's bytes as they stand inside a JSON string (without the
// quotation marks around it).
template <class Out>
void escape(Out& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t run = 0;  // start of the bytes copied as they are
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    put(out, text.substr(run, i - run));
    if (c < 0x80) {
      switch (c) {
        case '"': put(out, "\\\""); break;
        case '\\': put(out, "\\\\"); break;
        case '\b': put(out, "\\b"); break;
        case '\f': put(out, "\\f"); break;
        case '\n': put(out, "\\n"); break;
        case '\r': put(out, "\\r"); break;
        case '\t': put(out, "\\t"); break;
        default: {
          const char code[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
          put(out, std::string_view(code, sizeof code));
        }
      }
      ++i;
    } else {
      std::size_t next = i;
      if (base::IsRawByte(base::DecodeRune(text, next))) {
        put(out, "\xEF\xBF\xBD");  // U+FFFD
      } else {
        put(out, text.substr(i, next - i));
      }
      i = next;
    }
    run = i;
  }
  put(out, text.substr(run));
}

// Where a slice of text that starts at from and takes about n bytes ends:
// never inside a character, since the next slice is decoded on its own.
std::size_t sliceEnd(std::string_view text, std::size_t from, std::size_t n) {
  if (text.size() - from <= n) return text.size();
  std::size_t end = from + n;
  for (int back = 0; back < 3 && end > from + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) {
    --end;
  }
  return end;
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);  // room for some escapes
  out += '"';
  escape(out, text);
  out += '"';
}

std::size_t QuotedSize(std::string_view text) {
  counter c;
  escape(c, text);
  return c.n + 2;
}

Parts& Parts::Raw(std::string_view json) {
  if (!pieces_.empty() && !pieces_.back().isQuoted) {
    pieces_.back().raw += json;
  } else {
    pieces_.push_back(piece{std::string(json), {}, false});
  }
  return *this;
}

Parts& Parts::Quoted(std::string_view text) {
  pieces_.push_back(piece{{}, text, true});
  return *this;
}

Parts& Parts::Append(const Parts& other) {
  for (const piece& p : other.pieces_) {
    if (p.isQuoted) {
      Quoted(p.quoted);
    } else {
      Raw(p.raw);
    }
  }
  return *this;
}

std::size_t Parts::Size() const {
  std::size_t n = 0;
  for (const piece& p : pieces_) n += p.isQuoted ? QuotedSize(p.quoted) : p.raw.size();
  return n;
}

base::Status Parts::WriteTo(Writer& w) const {
  std::string buf;
  buf.reserve(Slice + Slice / 4);
  const auto flush = [&]() -> base::Status {
    if (buf.empty()) return base::Ok();
    base::Status st = w.Write(buf);
    buf.clear();
    return st;
  };
  for (const piece& p : pieces_) {
    if (!p.isQuoted) {
      buf += p.raw;
      if (buf.size() >= Slice) {
        if (auto st = flush(); !st) return st;
      }
      continue;
    }
    buf += '"';
    for (std::size_t from = 0; from < p.quoted.size();) {
      const std::size_t end = sliceEnd(p.quoted, from, Slice - std::min(buf.size(), Slice / 2));
      escape(buf, p.quoted.substr(from, end - from));
      from = end;
      if (buf.size() >= Slice / 2) {
        if (auto st = flush(); !st) return st;
      }
    }
    buf += '"';
  }
  return flush();
}

std::string Parts::Text() const {
  std::string out;
  for (const piece& p : pieces_) {
    if (p.isQuoted) {
      AppendQuoted(out, p.quoted);
    } else {
      out += p.raw;
    }
  }
  return out;
}

}  // namespace jsonrpc

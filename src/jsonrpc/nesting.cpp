#include "jsonrpc/nesting.h"

#include <cstring>

namespace jsonrpc {

bool NestsDeeperThan(std::string_view json, int depth) {
  const char* p = json.data();
  const char* const end = p + json.size();
  int open = 0;
  while (p < end) {
    switch (*p++) {
      case '[':
      case '{':
        if (++open > depth) return true;
        break;
      case ']':
      case '}':
        // Closing more than was opened is the parser's to refuse; it stops
        // there, before anything deeper is built.
        --open;
        break;
      case '"':
        // A string ends at the next quotation mark that an even number of
        // backslashes stands before. Most of a large message is strings,
        // and memchr crosses them fast.
        for (;;) {
          const void* q = std::memchr(p, '"', static_cast<std::size_t>(end - p));
          if (q == nullptr) return false;  // unterminated: the parser refuses it
          const char* quote = static_cast<const char*>(q);
          const char* run = quote;
          while (run > p && run[-1] == '\\') --run;
          p = quote + 1;
          if ((quote - run) % 2 == 0) break;
        }
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace jsonrpc

/*
 * Builds errors as shared nodes and searches their cause chains, by node identity in Is and by
 * detail type in HasErrno.
 */
#include "base/error.h"

#include <cctype>
#include <cstring>

namespace base {

Error::Error(std::string message) : node_(std::make_shared<Node>(Node{std::move(message), nullptr, {}})) {}

Error::Error(std::string message, Error cause)
    : node_(std::make_shared<Node>(Node{std::move(message), std::make_shared<const Error>(std::move(cause)), {}})) {}

Error::Error(std::string message, std::shared_ptr<const Error> cause)
    : node_(std::make_shared<Node>(Node{std::move(message), std::move(cause), {}})) {}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    // Compares nodes, not text: two errors made separately with the same message do not match.
    if (e->node_ == target.node_) return true;
  }
  return false;
}

std::string ErrnoText(int code) {
  char buf[256];
  // The GNU strerror_r returns a pointer that may or may not be buf.
  std::string text = strerror_r(code, buf, sizeof buf);
  // The cast keeps a negative char out of tolower, where it would be undefined.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error ErrnoError(std::string_view op, std::string_view object, int code) {
  std::string text(op);
  if (!object.empty()) {
    text += ' ';
    text += object;
  }
  text += ": ";
  text += ErrnoText(code);
  return Error(std::move(text)).WithDetail(Errno{code});
}

bool HasErrno(const Error& err, int code) {
  const Errno* e = err.Find<Errno>();
  // Only the first Errno down the chain counts; an outer one hides a different code beneath it.
  return e != nullptr && e->Code == code;
}

}  // namespace base

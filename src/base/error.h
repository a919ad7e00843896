#pragma once
// An Error is a failure as a value: its whole message, the error it wraps
// (if any) and an optional typed detail. Identity is a shared node, so every
// copy of a sentinel is that sentinel, and Is() finds it anywhere down a chain.

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

class Error {
 public:
  // An error with this text and no cause.
  explicit Error(std::string message);
  // An error with this full text that wraps cause.
  Error(std::string message, Error cause);

  const std::string& Message() const { return node_->message; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return node_->cause ? &*node_->cause : nullptr; }

  // True when this error is target or wraps it somewhere down its chain.
  bool Is(const Error& target) const;

  // The first detail of type T down the chain, or nullptr.
  template <class T>
  const T* Find() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (const T* d = std::any_cast<T>(&e->node_->detail)) return d;
    }
    return nullptr;
  }

  // The same error with a typed detail attached (a new identity).
  template <class T>
  Error WithDetail(T detail) const {
    Error e(node_->message, node_->cause);
    std::const_pointer_cast<Node>(e.node_)->detail = std::move(detail);
    return e;
  }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Error> cause;
    std::any detail;
  };
  Error(std::string message, std::shared_ptr<const Error> cause);
  std::shared_ptr<const Node> node_;
};

template <class T>
using Expected = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline Status Ok() { return {}; }
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// Errorf: a new error from a format text.
template <class... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

// Wrap: "TEXT: CAUSE", keeping cause down the chain (the "%w" form).
template <class... Args>
Error Wrap(const Error& cause, fmt::format_string<Args...> f, Args&&... args) {
  std::string text = fmt::format(f, std::forward<Args>(args)...);
  text += ": ";
  text += cause.Message();
  return Error(std::move(text), cause);
}

// Annotate: "CAUSE: TEXT", still Is(cause) (the "%w: %s" form of a sentinel
// followed by the object it is about).
template <class... Args>
Error Annotate(const Error& cause, fmt::format_string<Args...> f, Args&&... args) {
  std::string text = cause.Message();
  text += ": ";
  text += fmt::format(f, std::forward<Args>(args)...);
  return Error(std::move(text), cause);
}

// The detail of an operating-system failure.
struct Errno {
  int Code = 0;
};

// "OP OBJECT: lower-case errno text", with an Errno detail. An empty object
// gives "OP: text".
Error ErrnoError(std::string_view op, std::string_view object, int code);
// The lower-case text of an errno value ("no such file or directory").
std::string ErrnoText(int code);
// True when err carries an Errno detail with this code.
bool HasErrno(const Error& err, int code);

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  auto format(const base::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Message(), ctx);
  }
};

#pragma once
// How deeply a peer's message may nest its arrays and objects. The JSON
// library copies and prints a value by recursion, a stack frame a level, and
// so does the code that walks a decoded message; a peer's message nested
// tens of thousands of levels deep would overflow the stack of the task that
// reads it. A message is therefore measured before a value is built from it,
// and one nested deeper than maxDepth is refused.

#include <string>
#include <string_view>

#include "base/error.h"

namespace jsonrpc {

// Far above any real message: the deepest come from a Python file's nested
// definitions as symbols, two levels each, and Python itself stops at a
// hundred levels of indentation. Far below what overflows a task's stack:
// copying a value costs well under a kilobyte of stack a level.
inline constexpr int maxDepth = 1000;

// A value nested deeper than maxDepth.
inline const base::Error ErrTooDeep{"nested more than " + std::to_string(maxDepth) + " levels deep"};

// Whether the JSON text opens more than depth arrays and objects inside one
// another. Only brackets outside strings count; the text need not be valid
// JSON (the parser judges that), and the scan stops at the first bracket
// too many.
bool NestsDeeperThan(std::string_view json, int depth);

}  // namespace jsonrpc

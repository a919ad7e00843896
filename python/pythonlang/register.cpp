/*
 * Enters Python in the syntax registry with its file extensions, interpreter names and scanning
 * functions.
 */
#include "pythonlang/register.h"

#include "pythonlang/python_scanner.h"
#include "syntax/registry.h"

namespace pythonlang {

void Register() {
  syntax::Register(
      syntax::Definition{"python", {".py", ".pyi", ".pyw"}, {}, {"python", "python3"}, Highlight, ScanLine});
}

}  // namespace pythonlang

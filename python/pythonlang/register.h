#pragma once

namespace pythonlang {

// Registers the language "python" with the syntax registry. Called once at
// start-up, before anything is opened.
void Register();

}  // namespace pythonlang

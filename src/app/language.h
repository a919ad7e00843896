#pragma once
// The Language link is the application's side of the language server: it
// starts the server on a task of its own, keeps its status text for the
// status bar, and wakes the main loop whenever that changes.
//
// The link to the real client (handshake, documents, diagnostics, requests)
// arrives with the language-server work; until then the link stays off, which
// is also exactly what the editor shows with -no-lsp.

#include <functional>
#include <mutex>
#include <string>

#include "base/context.h"
#include "profile/profile.h"

namespace app {

class Language {
 public:
  Language(profile::Server server, std::string clientName, std::string languageID);

  // Called on any task after the status or the diagnostics changed; never
  // with the link's lock held.
  std::function<void()> OnUpdate;

  // The body of the start task. Until the client is connected it finds no
  // server to start and leaves the status as it is.
  void Start(const base::Context& ctx, const std::string& root);
  // Ends the server; does nothing when none was started.
  void Stop(const base::Context& ctx);

  // The status-bar text: "LSP: off" until a server is started.
  std::string Status() const;
  // The server has answered the handshake.
  bool Ready() const;

 private:
  profile::Server server_;
  std::string clientName_;
  std::string languageID_;
  mutable std::mutex mu_;
  std::string status_ = "LSP: off";  // guarded by mu_
  bool ready_ = false;               // guarded by mu_
};

}  // namespace app

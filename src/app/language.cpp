#include "app/language.h"

#include <utility>

namespace app {

Language::Language(profile::Server server, std::string clientName, std::string languageID)
    : server_(std::move(server)), clientName_(std::move(clientName)), languageID_(std::move(languageID)) {}

void Language::Start(const base::Context&, const std::string&) {
  // Finding, starting and initialising the server comes with the client;
  // nothing is started yet, so the status stays "LSP: off".
}

void Language::Stop(const base::Context&) {
  // Nothing was started, so there is nothing to shut down.
}

std::string Language::Status() const {
  std::scoped_lock lock(mu_);
  return status_;
}

bool Language::Ready() const {
  std::scoped_lock lock(mu_);
  return ready_;
}

}  // namespace app

#pragma once
// The agent's requests to its client: reading and writing text files through
// the application, and asking the user whether a tool call may run. A
// Permission is one such question; it is answered exactly once, from any
// thread, and its reply is written by a task of its own so that the caller
// never waits for the agent.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tasks.h"
#include "acp/wire.h"
#include "base/error.h"
#include "jsonrpc/conn.h"

namespace acp {

struct PermissionOption {
  std::string OptionID;
  std::string Name;  // the label shown to the user
  std::string Kind;  // "allow_once", "reject_once", ...
};

class Permission {
 public:
  std::string Title;   // what the agent wants to do
  std::string Detail;  // a one-line summary of the call's input, possibly empty
  std::vector<PermissionOption> Options;

  // The user chose this option.
  void Answer(const std::string& optionID) const;
  // The question is withdrawn without a choice ("cancelled").
  void Cancel() const;
  // The option to send when the user dismisses the question: the first of
  // kind "reject_once", else the empty text.
  std::string RejectOption() const;

 private:
  friend class Session;
  struct pending {
    jsonrpc::Request request;
    std::weak_ptr<base::TaskGroup> tasks;
    std::once_flag once;
  };
  void settle(JSON outcome) const;
  std::shared_ptr<pending> pending_;
};

// The text cut to lines [line, line + limit) (line counted from 1), each
// ending in LF; the text unchanged when neither is given.
std::string slice(std::string_view content, std::optional<std::int64_t> line, std::optional<std::int64_t> limit);

}  // namespace acp

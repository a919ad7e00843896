#pragma once
// The records of the agent protocol that several parts of the client share,
// and the readers that take them out of received JSON. Every member of a
// received record may be missing (or null); one of the wrong type makes the
// whole record unreadable, with a reason that names the member.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jsonrpc/conn.h"

namespace acp {

using JSON = jsonrpc::JSON;

// A program's identity: the editor's own ("clientInfo") or the agent's.
struct Implementation {
  std::string Name;
  std::string Title;    // left out when empty
  std::string Version;  // left out when empty
};

// A file's text inside a prompt.
struct EmbeddedResource {
  std::string URI;
  std::string MimeType;  // left out when empty
  std::string Text;      // always written
};

// One piece of a prompt or of a streamed message.
struct ContentBlock {
  std::string Type;
  std::string Text;
  std::string URI;
  std::string Name;
  std::string MimeType;
  std::optional<EmbeddedResource> Resource;
};

JSON ToJSON(const Implementation& v);
JSON ToJSON(const ContentBlock& v);
base::Expected<Implementation> ReadImplementation(const JSON& j);
base::Expected<ContentBlock> ReadContentBlock(const JSON& j);

// Readers of one member of an object. Absent and null members leave out
// alone; a member of another type is an error naming it.
base::Status ReadString(const JSON& obj, std::string_view key, std::string& out);
base::Status ReadInt(const JSON& obj, std::string_view key, std::optional<std::int64_t>& out);
base::Status ReadInt(const JSON& obj, std::string_view key, std::int64_t& out);
base::Status ReadBool(const JSON& obj, std::string_view key, bool& out);
// The member as it is (null when absent).
JSON Member(const JSON& obj, std::string_view key);
// An error unless j is an object (null counts as an empty object).
base::Status NeedObject(const JSON& j, std::string_view what);

}  // namespace acp

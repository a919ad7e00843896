/*
 * Takes protocol records out of received JSON and turns some of them into JSON. find treats a
 * missing member, a null one and one asked of a non-object alike, and the member readers build on
 * that: they leave out untouched and succeed unless the member has the wrong type. A record reader
 * calls NeedObject first, then reads the members and returns the first error in place of a
 * half-filled record.
 */
#include "acp/wire.h"

#include <limits>

#include <fmt/format.h>

namespace acp {

namespace {

// A JSON type in words, for the reasons of unreadable records.
std::string_view kindOf(const JSON& j) {
  switch (j.type()) {
    case JSON::value_t::object: return "an object";
    case JSON::value_t::array: return "a list";
    case JSON::value_t::string: return "a text";
    case JSON::value_t::boolean: return "a boolean";
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
    case JSON::value_t::number_float: return "a number";
    case JSON::value_t::null: return "null";
    default: return "something else";
  }
}

base::Error wrongType(std::string_view key, const JSON& j, std::string_view want) {
  return base::Errorf("\"{}\" is {}, not {}", key, kindOf(j), want);
}

// The pointer leads into obj, so it holds only while obj lives unchanged; Member returns a copy
// instead.
const JSON* find(const JSON& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

base::Status NeedObject(const JSON& j, std::string_view what) {
  // null passes as an object without members: find gives nullptr for it, so each later read
  // succeeds.
  if (j.is_object() || j.is_null()) return base::Ok();
  return base::Fail(base::Errorf("{} is {}, not an object", what, kindOf(j)));
}

base::Status ReadString(const JSON& obj, std::string_view key, std::string& out) {
  const JSON* v = find(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_string()) return base::Fail(wrongType(key, *v, "a text"));
  out = v->get<std::string>();
  return base::Ok();
}

base::Status ReadInt(const JSON& obj, std::string_view key, std::optional<std::int64_t>& out) {
  const JSON* v = find(obj, key);
  if (v == nullptr) return base::Ok();
  // Must precede the signed test, which is true for unsigned values too: 9223372036854775808 would
  // miss the limit there. Here it gives 9223372036854775807.
  if (v->is_number_unsigned()) {
    // Saturates rather than wrapping: a count this large means "all".
    const auto u = v->get<std::uint64_t>();
    out = u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                      : static_cast<std::int64_t>(u);
    return base::Ok();
  }
  if (v->is_number_integer()) {
    out = v->get<std::int64_t>();
    return base::Ok();
  }
  // Floating-point numbers end here too: 5.0 is refused as "a number, not an integer" and is not
  // rounded.
  return base::Fail(wrongType(key, *v, "an integer"));
}

base::Status ReadInt(const JSON& obj, std::string_view key, std::int64_t& out) {
  // The optional tells a missing member from a 0, so a default already in out is replaced by a
  // sent 0 but survives a missing member.
  std::optional<std::int64_t> v;
  if (auto st = ReadInt(obj, key, v); !st) return st;
  if (v) out = *v;
  return base::Ok();
}

base::Status ReadBool(const JSON& obj, std::string_view key, bool& out) {
  const JSON* v = find(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_boolean()) return base::Fail(wrongType(key, *v, "a boolean"));
  out = v->get<bool>();
  return base::Ok();
}

JSON Member(const JSON& obj, std::string_view key) {
  const JSON* v = find(obj, key);
  return v == nullptr ? JSON() : *v;
}

JSON ToJSON(const Implementation& v) {
  JSON j = JSON::object();
  j["name"] = v.Name;
  if (!v.Title.empty()) j["title"] = v.Title;
  if (!v.Version.empty()) j["version"] = v.Version;
  return j;
}

JSON ToJSON(const ContentBlock& v) {
  JSON j = JSON::object();
  // Written even when empty, unlike the members below.
  j["type"] = v.Type;
  if (!v.Text.empty()) j["text"] = v.Text;
  if (!v.URI.empty()) j["uri"] = v.URI;
  if (!v.Name.empty()) j["name"] = v.Name;
  if (!v.MimeType.empty()) j["mimeType"] = v.MimeType;
  if (v.Resource) {
    JSON r = JSON::object();
    r["uri"] = v.Resource->URI;
    if (!v.Resource->MimeType.empty()) r["mimeType"] = v.Resource->MimeType;
    r["text"] = v.Resource->Text;
    j["resource"] = std::move(r);
  }
  return j;
}

base::Expected<Implementation> ReadImplementation(const JSON& j) {
  if (auto st = NeedObject(j, "the identity"); !st) return base::Fail(st.error());
  Implementation v;
  // The braced list runs every read, left to right, before the loop starts; with two bad members
  // the reason names the first one listed.
  for (auto st : {ReadString(j, "name", v.Name), ReadString(j, "title", v.Title),
                  ReadString(j, "version", v.Version)}) {
    if (!st) return base::Fail(st.error());
  }
  return v;
}

base::Expected<ContentBlock> ReadContentBlock(const JSON& j) {
  if (auto st = NeedObject(j, "the content"); !st) return base::Fail(st.error());
  ContentBlock v;
  for (auto st : {ReadString(j, "type", v.Type), ReadString(j, "text", v.Text), ReadString(j, "uri", v.URI),
                  ReadString(j, "name", v.Name), ReadString(j, "mimeType", v.MimeType)}) {
    if (!st) return base::Fail(st.error());
  }
  // A null resource leaves Resource unset, while {} sets one with empty members, for which ToJSON
  // writes a resource with an empty uri and text.
  if (const JSON r = Member(j, "resource"); !r.is_null()) {
    if (auto st = NeedObject(r, "the resource"); !st) return base::Fail(st.error());
    EmbeddedResource res;
    for (auto st : {ReadString(r, "uri", res.URI), ReadString(r, "mimeType", res.MimeType),
                    ReadString(r, "text", res.Text)}) {
      if (!st) return base::Fail(st.error());
    }
    v.Resource = std::move(res);
  }
  return v;
}

}  // namespace acp

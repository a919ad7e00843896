/*
 * Turns TOML text into tables and typed values, with every fault given as a returned error.
 * ReadRecords runs the whole path: ParseTOML, then ReadTables for the array under one key, then
 * the caller's function for each table, which can use the single-value readers with the prefix it
 * is given. Those readers share one contract: an absent key succeeds and leaves the output alone,
 * and a wrong type goes through TypeError, which adds the line. The path is added only in
 * ReadRecords.
 */
#include "projectfile/toml.h"

#include <fmt/format.h>

namespace projectfile {

base::Expected<toml::table> ParseTOML(std::string_view data) {
  try {
    // toml::parse reports bad text by throwing; the catch below turns that into an error value, so
    // callers test the result instead.
    return toml::parse(data);
  } catch (const toml::parse_error& e) {
    const toml::source_position at = e.source().begin;
    return base::Fail(base::Errorf("toml: line {}, column {}: {}", at.line, at.column, e.description()));
  }
}

std::string TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::none: break;
  }
  return "nothing";
}

base::Error TypeError(const toml::node& node, std::string_view name, std::string_view want) {
  const toml::source_position at = node.source().begin;
  if (at.line == 0) return base::Errorf("toml: {} must be {}, not {}", name, want, TypeName(node));
  return base::Errorf("toml: line {}: {} must be {}, not {}", at.line, name, want, TypeName(node));
}

base::Status ReadString(const toml::table& t, std::string_view key, std::string_view name, std::string& out) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return base::Ok();
  const auto* s = n->as_string();
  // There is no conversion between types: n = 3 read as a string is an error, not "3".
  if (s == nullptr) return base::Fail(TypeError(*n, name, "a string"));
  out = s->get();
  return base::Ok();
}

base::Status ReadBool(const toml::table& t, std::string_view key, std::string_view name, bool& out) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return base::Ok();
  const auto* b = n->as_boolean();
  if (b == nullptr) return base::Fail(TypeError(*n, name, "a boolean"));
  out = b->get();
  return base::Ok();
}

base::Status ReadStringList(const toml::table& t, std::string_view key, std::string_view name,
                            std::vector<std::string>& out) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return base::Ok();
  const toml::array* a = n->as_array();
  if (a == nullptr) return base::Fail(TypeError(*n, name, "an array of strings"));
  // Collected apart from out, so ['a', 2] fails at its second item without leaving a half-filled
  // list with the caller.
  std::vector<std::string> list;
  list.reserve(a->size());
  for (std::size_t i = 0; i < a->size(); ++i) {
    const toml::node& item = *a->get(i);
    const auto* s = item.as_string();
    if (s == nullptr) return base::Fail(TypeError(item, fmt::format("{}[{}]", name, i), "a string"));
    list.push_back(s->get());
  }
  out = std::move(list);
  return base::Ok();
}

base::Status NoNUL(std::string_view text, std::string_view name) {
  // The search covers the view's full length, so it also finds a NUL in the middle or at the end.
  if (text.find('\0') == std::string_view::npos) return base::Ok();
  return base::Fail(base::Errorf("{} holds a NUL character", name));
}

// The pointers refer to tables owned by t and hold only as long as t exists and its array is not
// changed.
base::Expected<std::vector<const toml::table*>> ReadTables(const toml::table& t, std::string_view key) {
  std::vector<const toml::table*> tables;
  const toml::node* n = t.get(key);
  if (n == nullptr) return tables;
  const toml::array* a = n->as_array();
  if (a == nullptr) return base::Fail(TypeError(*n, key, "an array of tables"));
  for (std::size_t i = 0; i < a->size(); ++i) {
    const toml::node& item = *a->get(i);
    const toml::table* tt = item.as_table();
    if (tt == nullptr) return base::Fail(TypeError(item, fmt::format("{}[{}]", key, i), "a table"));
    tables.push_back(tt);
  }
  return tables;
}

base::Status ReadRecords(std::string_view data, const std::string& path, std::string_view key,
                         const RecordFunc& each) {
  auto doc = ParseTOML(data);
  if (!doc) return base::Fail(base::Wrap(doc.error(), "reading {}", path));
  // doc lives until this call returns, which keeps the pointers the overload collects valid. The
  // overload adds the path to its own errors, so wrapping its result here would add it twice.
  return ReadRecords(*doc, path, key, each);
}

base::Status ReadRecords(const toml::table& doc, const std::string& path, std::string_view key,
                         const RecordFunc& each) {
  auto tables = ReadTables(doc, key);
  if (!tables) return base::Fail(base::Wrap(tables.error(), "reading {}", path));
  for (std::size_t i = 0; i < tables->size(); ++i) {
    // The prefix ends in a dot, so each can append a key: "r[1]." and "name" give "r[1].name".
    if (auto st = each(*(*tables)[i], fmt::format("{}[{}].", key, i)); !st) {
      return base::Fail(base::Wrap(st.error(), "reading {}", path));
    }
  }
  return base::Ok();
}

}  // namespace projectfile

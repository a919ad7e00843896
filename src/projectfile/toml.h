#pragma once
// Reading the project's TOML files into records: parse errors and values of
// the wrong type become errors that name the line, so every file of the
// configuration folder reports its faults the same way. Keys a file does not
// define are found before, by File's reading (file.h).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "base/error.h"

namespace projectfile {

// The document, or "toml: line L, column C: DESCRIPTION".
base::Expected<toml::table> ParseTOML(std::string_view data);

// The TOML type of a value in words ("a string", "an integer", "a table").
std::string TypeName(const toml::node& node);

// "toml: line L: NAME must be WANT, not TYPE" (WANT such as "a string").
base::Error TypeError(const toml::node& node, std::string_view name, std::string_view want);

// Reads key of table t into out when present; out is left alone when the key
// is absent. name is the key as the user would write it in full
// ("editor.theme"), for the message.
base::Status ReadString(const toml::table& t, std::string_view key, std::string_view name, std::string& out);
base::Status ReadBool(const toml::table& t, std::string_view key, std::string_view name, bool& out);
base::Status ReadStringList(const toml::table& t, std::string_view key, std::string_view name,
                            std::vector<std::string>& out);

// "NAME holds a NUL character" when text holds one, else nothing: a text
// that becomes a program, an argument, an environment entry or a working
// directory would end at its first NUL, and run something else than what
// the file shows.
base::Status NoNUL(std::string_view text, std::string_view name);

// The tables of an array of tables named key (none when absent); anything
// else under that key is an error.
base::Expected<std::vector<const toml::table*>> ReadTables(const toml::table& t, std::string_view key);

// Reads the records of a file of one array of tables ("[[tool]]"): data is
// the text of the file at path, key the array's name. Each table is handed
// to each with the prefix its keys take in messages ("tool[0]."). The first
// failure, of parsing or of each, ends the reading as "reading PATH: CAUSE".
using RecordFunc = std::function<base::Status(const toml::table& t, const std::string& at)>;
base::Status ReadRecords(std::string_view data, const std::string& path, std::string_view key,
                         const RecordFunc& each);
// The same over a document already parsed.
base::Status ReadRecords(const toml::table& doc, const std::string& path, std::string_view key,
                         const RecordFunc& each);

}  // namespace projectfile

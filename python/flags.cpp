/*
 * Turns an argument list into writes through pointers the caller registered beforehand. Parse
 * walks the arguments left to right, looks each name up among the registered options and stores
 * its value at once; what follows the options is kept for Args(). A parse that fails or meets a
 * help request therefore leaves the earlier options set. Variables of options not given keep their
 * initial values, which serve as the defaults, and the bound variables must outlive the parse.
 */
#include "flags.h"

#include <algorithm>
#include <cassert>
#include <ostream>

#include "base/text.h"

namespace flags {

int ExitStatus(Outcome outcome) { return outcome == Outcome::Failed ? 2 : 0; }

bool ParseBool(std::string_view text, bool* value) {
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(yes), std::end(yes), text) != std::end(yes)) {
    *value = true;
    return true;
  }
  if (std::find(std::begin(no), std::end(no), text) != std::end(no)) {
    *value = false;
    return true;
  }
  return false;
}

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}

void FlagSet::String(std::string* value, std::string name, std::string usage) {
  add(Option{std::move(name), std::move(usage), value, nullptr});
}

void FlagSet::Bool(bool* value, std::string name, std::string usage) {
  add(Option{std::move(name), std::move(usage), nullptr, value});
}

void FlagSet::add(Option option) {
  // The lookup gives the first match, so a second option of the same name could never be reached.
  // The check is gone when NDEBUG is defined.
  assert(find(option.name) == nullptr && "option registered twice");
  options_.push_back(std::move(option));
}

// The pointer leads into options_ and holds only until the next registration, which may move the
// elements.
const FlagSet::Option* FlagSet::find(std::string_view name) const {
  for (const auto& o : options_) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

std::string FlagSet::Usage() const {
  std::string out = program_.empty() ? std::string("Usage:\n") : "Usage of " + program_ + ":\n";
  std::vector<const Option*> sorted;
  for (const auto& o : options_) sorted.push_back(&o);
  std::sort(sorted.begin(), sorted.end(), [](const Option* a, const Option* b) { return a->name < b->name; });
  for (const Option* o : sorted) {
    out += "  -" + o->name;
    if (o->text != nullptr) out += " string";
    out += "\n    \t" + o->usage + "\n";
  }
  return out;
}

Outcome FlagSet::Parse(const std::vector<std::string>& args, std::ostream& err) {
  auto fail = [&](const std::string& complaint) {
    err << complaint << "\n" << Usage();
    return Outcome::Failed;
  };
  rest_.clear();
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // a file, or "-" alone
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    // With one or two dashes taken off, "---theme" leaves "-theme" and "--=x" leaves "=x"; neither
    // can be a name.
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    ++i;
    bool hasValue = false;
    std::string value;
    // Only the first "=" splits, so "--theme=a=b" gives the name "theme" and the value "a=b".
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const Option* option = find(name);
    // Help is tried only after the lookup, so a program may register its own "h" or "help".
    if (option == nullptr) {
      if (name == "h" || name == "help") {
        err << Usage();
        return Outcome::Help;
      }
      return fail("flag provided but not defined: -" + name);
    }
    if (option->flag != nullptr) {
      if (!hasValue) {
        *option->flag = true;
      } else if (!ParseBool(value, option->flag)) {
        return fail("invalid boolean value " + base::Quote(value) + " for -" + name + ": parse error");
      }
      continue;
    }
    if (!hasValue) {
      // i has already moved past the option, so args[i] is the next argument, taken even when it
      // starts with a dash.
      if (i >= args.size()) return fail("flag needs an argument: -" + name);
      value = args[i++];
    }
    *option->text = value;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::Parsed;
}

}  // namespace flags

#pragma once
// A command-line option parser in the manner of the usual single-dash one:
// options are registered with a help text and bound to a variable; "-name"
// and "--name" both work; a text option takes "=value" or the next argument;
// a flag stands alone or takes "=true"/"=false" (and the other truth words);
// "--" or the first argument that is not an option ends the options.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace flags {

enum class Outcome {
  Parsed,  // the options are set and Args() holds the rest
  Help,    // -h or -help: the usage text has been written
  Failed,  // a complaint and the usage text have been written
};

// The process's exit status after Help (0) or Failed (2).
int ExitStatus(Outcome outcome);

// The truth words: 1 t T TRUE true True, 0 f F FALSE false False.
bool ParseBool(std::string_view text, bool* value);

class FlagSet {
 public:
  // program: the program's name as it was invoked, for the usage text.
  explicit FlagSet(std::string program);

  void String(std::string* value, std::string name, std::string usage);
  void Bool(bool* value, std::string name, std::string usage);

  // Parses the arguments that follow the program's name. The usage text and
  // any complaint go to err.
  Outcome Parse(const std::vector<std::string>& args, std::ostream& err);

  // The arguments left after the options, in order.
  const std::vector<std::string>& Args() const { return rest_; }

  // "Usage of PROGRAM:" and the options in name order, two lines each.
  std::string Usage() const;

 private:
  struct Option {
    std::string name;
    std::string usage;
    std::string* text = nullptr;  // a text option
    bool* flag = nullptr;         // a flag
  };
  const Option* find(std::string_view name) const;
  void add(Option option);

  std::string program_;
  std::vector<Option> options_;
  std::vector<std::string> rest_;
};

}  // namespace flags

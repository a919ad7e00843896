#pragma once
// The program's command-line options: the record they fill and their one
// registration with the parser, shared by the program and its tests.

#include <string>
#include <vector>

#include "flags.h"

struct ProgramOptions {
  std::string theme;
  bool listThemes = false;
  std::string loadConfig;
  bool noLSP = false;
  bool version = false;
  std::vector<std::string> files;  // the arguments after the options
};

// Registers every option on set, each bound to its field of o.
void RegisterOptions(flags::FlagSet& set, ProgramOptions& o);

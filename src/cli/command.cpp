// The command line: one name to join, or an option. Read before anything
// shows, so that a mistyped option costs nothing but its two lines.

#include "cli/command.h"

#include <vector>

namespace {

// The options, each for what it asks. "/?" is the help of the program's
// DOS world.
struct option {
  const char* spelt;
  command::kind what;
};
constexpr option options[] = {
    {"--help", command::kind::help},
    {"-h", command::kind::help},
    {"/?", command::kind::help},
    {"--version", command::kind::version},
};

}  // namespace

command read_command(int argc, char** argv)
{
  std::vector<command> read;
  bool names_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // "--" ends the options: a name after it may start with anything.
    if (!names_only && arg == "--") {
      names_only = true;
      continue;
    }
    const option* known = nullptr;
    for (const option& o : options)
      if (!names_only && arg == o.spelt)
        known = &o;
    if (known) {
      read.push_back({known->what, arg});
    } else if (!names_only && arg[0] == '-') {
      // Any other argument that starts with a dash, a lone one too, is an
      // option mistyped rather than a name: a name needs ./ or -- before it.
      return {command::kind::usage, arg};
    } else {
      read.push_back({command::kind::join, arg});
    }
  }
  // One argument is the name or the option; none or more than one, the
  // help screen.
  if (read.size() == 1)
    return read[0];
  return {command::kind::help, ""};
}

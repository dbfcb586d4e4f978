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
    {"--help", command::kind::help},       {"-h", command::kind::help},    {"/?", command::kind::help},
    {"--version", command::kind::version}, {"-v", command::kind::version},
};
// A system whose programs take switches after a slash: these, in any case.
constexpr option slash_options[] = {
    {"/h", command::kind::help},
    {"/help", command::kind::help},
    {"/v", command::kind::version},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_switch(const std::string& arg, const char* spelt)
{
  const std::string s = spelt;
  if (arg.size() != s.size())
    return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (lower(arg[i]) != s[i])
      return false;
  return true;
}

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// "/x", "/HELP2": spelt as a switch is, a slash and a word.
bool switch_shaped(const std::string& arg)
{
  if (arg.size() < 2 || arg[0] != '/' || !letter(arg[1]))
    return false;
  for (std::size_t i = 2; i < arg.size(); ++i)
    if (!letter(arg[i]) && !digit(arg[i]))
      return false;
  return true;
}

}  // namespace

command read_command(int argc, char** argv, bool slash_switches, disk& d)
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
    if (slash_switches)
      for (const option& o : slash_options)
        if (!names_only && same_switch(arg, o.spelt))
          known = &o;
    file_id id;
    std::string why;
    if (known) {
      read.push_back({known->what, arg});
    } else if (!names_only && arg[0] == '-') {
      // Any other argument that starts with a dash, a lone one too, is an
      // option mistyped rather than a name: a name needs ./ or -- before it.
      return {command::kind::usage, arg};
    } else if (slash_switches && !names_only && switch_shaped(arg) &&
               d.look(arg, id, why) == open_result::missing) {
      // Where switches take a slash, "/x" is one mistyped, not a file at
      // the drive's root, unless there is one.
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

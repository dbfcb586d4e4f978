// The command line: the names to join and how, in the GNU manner (options
// anywhere before "--", "-qc" and "-oPATH", "--output=PATH" and unique
// abbreviations of the long names). Read before anything shows, so that a
// mistyped option costs nothing but its two lines.

#include "cli/command.h"
#include "cli/outputs.h"

#include <algorithm>
#include <vector>

namespace {

enum class option_is { help, version, output, to_stdout, quiet, test, remove_pieces };

struct option {
  const char* long_name;  // after "--"
  char short_name;        // after "-"; 0 for none
  option_is what;
  bool takes_value = false;
};
constexpr option options[] = {
    {"help", 'h', option_is::help},
    {"version", 'v', option_is::version},
    {"output", 'o', option_is::output, true},
    {"stdout", 'c', option_is::to_stdout},
    {"quiet", 'q', option_is::quiet},
    {"test", 't', option_is::test},
    {"remove-pieces", 0, option_is::remove_pieces},
};

// A system whose programs take switches after a slash: these, in any
// case. "/?" is the help of the program's DOS world, on every system.
struct slash_option {
  const char* spelt;
  command::kind what;
};
constexpr slash_option slash_options[] = {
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

command usage(std::string why) { return {command::kind::usage, std::move(why), {}, {}}; }
command unknown(const std::string& arg) { return usage("unrecognized option '" + arg + "'"); }

// The long option spelt, or its only abbreviation; nullptr for none, or
// for a prefix of more than one (ambiguous).
const option* long_option(const std::string& spelt, bool& ambiguous)
{
  const option* found = nullptr;
  ambiguous = false;
  for (const option& o : options) {
    const std::string name = o.long_name;
    if (name == spelt)
      return &o;
    if (name.starts_with(spelt)) {
      ambiguous = found != nullptr;
      found = &o;
    }
  }
  return ambiguous ? nullptr : found;
}

const option* short_option(char c)
{
  for (const option& o : options)
    if (o.short_name != 0 && o.short_name == c)
      return &o;
  return nullptr;
}

// What the options ask for, together: some ask for opposites.
command check_together(command c, disk& d)
{
  const run_options& o = c.options;
  const bool output = !o.output.empty();
  if (o.test && (output || o.to_stdout || o.remove_pieces))
    return usage(std::string("--test writes nothing: it cannot be used with ") + (output ? "--output"
                                                                                  : o.to_stdout
                                                                                      ? "--stdout"
                                                                                      : "--remove-pieces"));
  if (o.remove_pieces && o.to_stdout)
    return usage("--remove-pieces cannot be used with --stdout: the pieces are all there is of the file");
  if (c.names.empty())
    return usage("no name to join");
  if (output && c.names.size() > 1 && !names_a_directory(o.output, d))
    return usage("--output " + o.output + " names one file, and " + std::to_string(c.names.size()) +
                 " names are given; name a directory");
  return c;
}

// A screen asked for (help, version) is shown whatever follows it; a
// quiet asked for anywhere before the end of options still silences it.
command screen(command::kind what, const std::string& arg, bool quiet_before, int argc, char** argv, int from)
{
  command c{what, arg, {}, {}};
  c.options.quiet = quiet_before;
  for (int i = from + 1; i < argc && !c.options.quiet; ++i) {
    const std::string a = argv[i];
    if (a == "--")
      break;
    bool ambiguous = false;
    if (a.starts_with("--")) {
      const option* opt = long_option(a.substr(2), ambiguous);
      c.options.quiet = opt && opt->what == option_is::quiet;
    } else if (a.size() > 1 && a[0] == '-') {
      // Letters together, up to one that takes a value.
      for (std::size_t k = 1; k < a.size(); ++k) {
        const option* opt = short_option(a[k]);
        if (!opt || opt->takes_value)
          break;
        c.options.quiet = c.options.quiet || opt->what == option_is::quiet;
      }
    }
  }
  return c;
}

}  // namespace

command read_command(int argc, char** argv, bool slash_switches, disk& d)
{
  command c{command::kind::join, "", {}, {}};
  run_options& o = c.options;
  bool names_only = false;
  bool stdout_by_c = false, stdout_by_output = false;
  // An option's own effect; false where it ends the reading (help, version).
  auto take = [&](const option& opt, const std::string& value) {
    switch (opt.what) {
    case option_is::output:
      // The last -o stands: "-o -" is standard output, as -c is.
      stdout_by_output = value == "-";
      o.output = value == "-" ? "" : value;
      break;
    case option_is::to_stdout:
      stdout_by_c = true;
      break;
    case option_is::quiet:
      o.quiet = true;
      break;
    case option_is::test:
      o.test = true;
      break;
    case option_is::remove_pieces:
      o.remove_pieces = true;
      break;
    case option_is::help:
    case option_is::version:
      return false;
    }
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (names_only) {
      c.names.push_back(arg);
      continue;
    }
    // "--" ends the options: a name after it may start with anything.
    if (arg == "--") {
      names_only = true;
      continue;
    }
    if (arg == "/?")
      return screen(command::kind::help, arg, o.quiet, argc, argv, i);
    if (slash_switches)
      for (const slash_option& s : slash_options)
        if (same_switch(arg, s.spelt))
          return screen(s.what, arg, o.quiet, argc, argv, i);
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      const std::string spelt = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      bool ambiguous = false;
      const option* opt = long_option(spelt, ambiguous);
      if (ambiguous)
        return usage("option '" + arg.substr(0, eq) + "' is ambiguous");
      if (!opt)
        return unknown(arg);
      const std::string full = std::string("--") + opt->long_name;
      std::string value;
      if (opt->takes_value && eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (opt->takes_value) {
        if (i + 1 >= argc)
          return usage("option '" + full + "' requires an argument");
        value = argv[++i];
      } else if (eq != std::string::npos) {
        return usage("option '" + full + "' doesn't allow an argument");
      }
      if (opt->takes_value && value.empty())
        return usage("option '" + full + "' requires a name, or - for standard output");
      if (!take(*opt, value))
        return screen(opt->what == option_is::help ? command::kind::help : command::kind::version, arg,
                      o.quiet, argc, argv, i);
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      // Letters together ("-qc"); a value after its letter, or the next
      // argument ("-oDIR", "-o DIR").
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const option* opt = short_option(arg[k]);
        if (!opt)
          return unknown(arg);
        std::string value;
        if (opt->takes_value) {
          if (k + 1 < arg.size())
            value = arg.substr(k + 1);
          else if (i + 1 < argc)
            value = argv[++i];
          else
            return usage(std::string("option requires an argument -- '") + opt->short_name + "'");
          if (value.empty())
            return usage(std::string("option '-") + opt->short_name +
                         "' requires a name, or - for standard output");
          k = arg.size();
        }
        if (!take(*opt, value)) {
          // Letters after it together with it ("-hq") count as those after it do.
          for (std::size_t rest = k + 1; rest < arg.size(); ++rest)
            if (const option* later = short_option(arg[rest]); later && later->what == option_is::quiet)
              o.quiet = true;
          return screen(opt->what == option_is::help ? command::kind::help : command::kind::version, arg,
                        o.quiet, argc, argv, i);
        }
      }
      continue;
    }
    file_id id;
    std::string why;
    if (arg == "-") {
      // A lone dash is standard input to other tools; talven has none to join.
      return unknown(arg);
    } else if (slash_switches && switch_shaped(arg) && d.look(arg, id, why) == open_result::missing) {
      // Where switches take a slash, "/x" is one mistyped, not a file at
      // the drive's root, unless there is one.
      return unknown(arg);
    }
    c.names.push_back(arg);
  }
  // No name and nothing asked: the help screen, as a DOS program shows it.
  if (argc <= 1)
    return {command::kind::help, "", {}, {}};
  if (stdout_by_c && !o.output.empty())
    return usage("--stdout and --output " + o.output + " name two places for the output");
  o.to_stdout = stdout_by_c || stdout_by_output;
  return check_together(std::move(c), d);
}

// The command line in-process: which argument is an option, on a system
// whose switches take a slash and on one where a slash starts a path.

#include "cli/command.h"
#include "support/rows.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// Only the names it holds are there; what a look asks of them is no matter.
struct names_there : disk {
  // Names are matched whole and byte for byte, so a row that wants a file /x to be there must
  // write its slash too.
  std::set<std::string> there;
  // A listing fails here and leaves the vector as it was, so look is the way a row's files become
  // known.
  bool list_dir(const std::string&, std::vector<std::string>&) override { return false; }
  // The answer is one search in the set: ok for a name the row put in, missing for the rest. The
  // third parameter is left unwritten, so a missing name brings no text of its own.
  open_result look(const std::string& name, file_id& id, std::string&) override
  {
    // Reset for found and missing names alike, so nothing of an earlier look stays in the caller's
    // id. A name that is there gets the same blank id, which means a row cannot tell a regular
    // file from a directory: out in the row with several names is simply there.
    id = {};
    return there.count(name) ? open_result::ok : open_result::missing;
  }
};

// One command line and what read_command must make of it. The rows use designated initializers,
// which must follow the order of these fields, so moving a field here means reordering the rows.
// An expected field that a row leaves out takes its default and is compared all the same: it says
// that this part of the result must stay empty.
struct command_row {
  const char* what;
  // Without the program's own name, which the test puts in front.
  std::vector<std::string> args;
  // Handed to read_command as it stands, so both ways of reading a slash are tested whatever
  // system the tests run on.
  bool slash_switches;
  command::kind expect;
  std::string arg = "";                 // the help or version option; for usage, what is wrong
  // Rows for help, version and usage leave this empty, and that is checked: with MYFILE.EXT and
  // then /q, the refusal must not bring MYFILE.EXT back as a name.
  std::vector<std::string> names = {};  // to join
  // Needed where the outcome may turn on a look: /x there makes a name of an unknown switch, /h
  // there changes nothing, and out there lets two names share one --output.
  std::set<std::string> there = {};     // files that are there
  // A usage row expects the defaults even when options were read before the refusal, as in -t -o
  // y.bin x.bin. A help row keeps quiet and nothing else: -h -tq expects quiet set, with test at
  // its default.
  run_options options = {};
};

// Many rows are near twins, so a changed rule shows as one of a pair failing. /x is refused when
// no such file is there, and is a name when there is one or when -- comes before it. Order and
// repetition count too: -o out -o - ends as standard output with no output file, the later -o
// replacing the earlier, while -c -o out is refused because the two name different places.
const command_row command_rows[] = {
    {.what = "slash h is the help",
     .args = {"/h"},
     .slash_switches = true,
     .expect = command::kind::help,
     .arg = "/h"},
    {.what = "slash HELP in capitals is the help",
     .args = {"/HELP"},
     .slash_switches = true,
     .expect = command::kind::help,
     .arg = "/HELP"},
    {.what = "slash Help in mixed case is the help",
     .args = {"/Help"},
     .slash_switches = true,
     .expect = command::kind::help,
     .arg = "/Help"},
    {.what = "slash question mark is the help",
     .args = {"/?"},
     .slash_switches = true,
     .expect = command::kind::help,
     .arg = "/?"},
    {.what = "slash V is the version",
     .args = {"/V"},
     .slash_switches = true,
     .expect = command::kind::version,
     .arg = "/V"},
    {.what = "slash h is the help even where a file h is there",
     .args = {"/h"},
     .slash_switches = true,
     .expect = command::kind::help,
     .arg = "/h",
     .there = {"/h"}},
    {.what = "an unknown slash switch is an unknown option",
     .args = {"/x"},
     .slash_switches = true,
     .expect = command::kind::usage,
     .arg = "unrecognized option '/x'"},
    {.what = "a slash word with a digit is an unknown option",
     .args = {"/HELP2"},
     .slash_switches = true,
     .expect = command::kind::usage,
     .arg = "unrecognized option '/HELP2'"},
    {.what = "an unknown slash switch after a name is an unknown option",
     .args = {"MYFILE.EXT", "/q"},
     .slash_switches = true,
     .expect = command::kind::usage,
     .arg = "unrecognized option '/q'"},
    {.what = "a slash word that names a file there is that file",
     .args = {"/x"},
     .slash_switches = true,
     .expect = command::kind::join,
     .names = {"/x"},
     .there = {"/x"}},
    {.what = "a slash name with a dot is a name",
     .args = {"/x.bin"},
     .slash_switches = true,
     .expect = command::kind::join,
     .names = {"/x.bin"}},
    {.what = "a slash name with a folder is a name",
     .args = {"/sub/x"},
     .slash_switches = true,
     .expect = command::kind::join,
     .names = {"/sub/x"}},
    {.what = "after the end of options a slash word is a name",
     .args = {"--", "/x"},
     .slash_switches = true,
     .expect = command::kind::join,
     .names = {"/x"}},
    {.what = "a slash h before a name is the help",
     .args = {"/h", "MYFILE.EXT"},
     .slash_switches = true,
     .expect = command::kind::help,
     .arg = "/h"},
    {.what = "where a slash starts a path slash h is a name",
     .args = {"/h"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"/h"}},
    {.what = "where a slash starts a path slash x is a name",
     .args = {"/x"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"/x"}},
    {.what = "where a slash starts a path slash question mark is still the help",
     .args = {"/?"},
     .slash_switches = false,
     .expect = command::kind::help,
     .arg = "/?"},
    // The options, in the ways scripts spell them.
    {.what = "several names in their order",
     .args = {"b.bin", "a.bin", "c.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"b.bin", "a.bin", "c.bin"}},
    {.what = "output as the next argument",
     .args = {"-o", "out/", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.output = "out/"}},
    {.what = "output joined to its letter",
     .args = {"-oout", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.output = "out"}},
    {.what = "long output with an equals sign",
     .args = {"x.bin", "--output=y.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.output = "y.bin"}},
    {.what = "long output abbreviated",
     .args = {"--out", "y.bin", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.output = "y.bin"}},
    {.what = "output dash is standard output",
     .args = {"-o", "-", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.to_stdout = true}},
    {.what = "letters together",
     .args = {"-qc", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.to_stdout = true, .quiet = true}},
    {.what = "test and quiet long",
     .args = {"--test", "--quiet", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.quiet = true, .test = true}},
    {.what = "remove pieces after a name",
     .args = {"x.bin", "--remove-pieces"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.remove_pieces = true}},
    {.what = "an option after the end of options is a name",
     .args = {"--", "-q", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"-q", "x.bin"}},
    {.what = "output into a directory with several names",
     .args = {"-o", "out", "a.bin", "b.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"a.bin", "b.bin"},
     .there = {"out"},
     .options = {.output = "out"}},
    {.what = "the version letter",
     .args = {"-v"},
     .slash_switches = false,
     .expect = command::kind::version,
     .arg = "-v"},
    {.what = "help after a name",
     .args = {"x.bin", "--help"},
     .slash_switches = false,
     .expect = command::kind::help,
     .arg = "--help"},
    // What cannot be taken: status 2 before anything is looked for.
    {.what = "output with no name after it",
     .args = {"x.bin", "-o"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "option requires an argument -- 'o'"},
    {.what = "long output with no name after it",
     .args = {"x.bin", "--output"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "option '--output' requires an argument"},
    {.what = "long output with an empty name",
     .args = {"--output=", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "option '--output' requires a name, or - for standard output"},
    {.what = "quiet given a value",
     .args = {"--quiet=yes", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "option '--quiet' doesn't allow an argument"},
    {.what = "an unknown letter among known ones",
     .args = {"-qz", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "unrecognized option '-qz'"},
    {.what = "an unknown long option",
     .args = {"--outputs", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "unrecognized option '--outputs'"},
    {.what = "options and no name",
     .args = {"-q"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "no name to join"},
    {.what = "test with an output",
     .args = {"-t", "-o", "y.bin", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "--test writes nothing: it cannot be used with --output"},
    {.what = "test with standard output",
     .args = {"-tc", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "--test writes nothing: it cannot be used with --stdout"},
    {.what = "test with removing the pieces",
     .args = {"--test", "--remove-pieces", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "--test writes nothing: it cannot be used with --remove-pieces"},
    {.what = "removing the pieces with standard output",
     .args = {"--remove-pieces", "-c", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "--remove-pieces cannot be used with --stdout: the pieces are all there is of the file"},
    {.what = "standard output and an output file together",
     .args = {"-c", "-o", "out", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "--stdout and --output out name two places for the output"},
    {.what = "an output file and then standard output by its dash",
     .args = {"-o", "out", "-o", "-", "x.bin"},
     .slash_switches = false,
     .expect = command::kind::join,
     .names = {"x.bin"},
     .options = {.to_stdout = true}},
    {.what = "quiet before the help is kept for its screen",
     .args = {"-q", "--help"},
     .slash_switches = false,
     .expect = command::kind::help,
     .arg = "--help",
     .options = {.quiet = true}},
    {.what = "quiet after the help is kept for its screen",
     .args = {"-h", "-tq"},
     .slash_switches = false,
     .expect = command::kind::help,
     .arg = "-h",
     .options = {.quiet = true}},
    {.what = "quiet together with the help letter, after it",
     .args = {"-hq"},
     .slash_switches = false,
     .expect = command::kind::help,
     .arg = "-hq",
     .options = {.quiet = true}},
    {.what = "a quiet after the end of options is a name, not for the screen",
     .args = {"--help", "--", "-q"},
     .slash_switches = false,
     .expect = command::kind::help,
     .arg = "--help"},
    {.what = "one output file for several names",
     .args = {"-o", "y.bin", "a.bin", "b.bin"},
     .slash_switches = false,
     .expect = command::kind::usage,
     .arg = "--output y.bin names one file, and 2 names are given; name a directory"},
};

// Holds no state of its own. Each row becomes a separate test that builds its own disk and
// arguments, so rows can be added, moved or run alone.
class CommandLine : public ::testing::TestWithParam<command_row> {};

// Builds an argv as main would get it, has read_command read it against the row's disk, and
// compares the result part by part. The checks are EXPECTs, so one run shows all the parts that
// differ. Nothing is joined: only the reading of the line is tested.
TEST_P(CommandLine, Row)
{
  const command_row& row = GetParam();
  names_there d;
  // Must be set before read_command runs, since the disk is asked during the reading.
  d.there = row.there;
  // Stands where argv[0] does. Without it the row's first argument would sit in the place of the
  // program's name.
  std::vector<std::string> args = {"talven"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  // These pointers go into the strings of args, so args must be complete first and stay unchanged
  // until read_command returns. A later insert could move the strings and leave the pointers
  // dangling. The loop takes the strings by reference for the same reason: a copy would be gone
  // after each turn.
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  // C and C++ promise main a null pointer at argv[argc], and a reader of options may rely on it.
  // It is not counted, because argc comes from args: for -o - x.bin argc is 4 and argv holds 5
  // pointers.
  argv.push_back(nullptr);
  const command c = read_command(static_cast<int>(args.size()), argv.data(), row.slash_switches, d);
  // Compared as int, so that a mismatch prints as two plain numbers.
  EXPECT_EQ(static_cast<int>(c.what), static_cast<int>(row.expect));
  // The exact text, so rewording a usage message means changing its row. For help and version it
  // is the argument as typed: -hq, not -h. For a join it must be empty.
  EXPECT_EQ(c.arg, row.arg);
  // Order is part of the check: b.bin, a.bin, c.bin must come back unsorted.
  EXPECT_EQ(c.names, row.names);
  // The options are compared field by field, so a field added to run_options goes unchecked until
  // it gets a line here.
  EXPECT_EQ(c.options.output, row.options.output);
  EXPECT_EQ(c.options.to_stdout, row.options.to_stdout);
  EXPECT_EQ(c.options.quiet, row.options.quiet);
  EXPECT_EQ(c.options.test, row.options.test);
  EXPECT_EQ(c.options.remove_pieces, row.options.remove_pieces);
}

// The last argument makes the test names. GoogleTest requires them to be unique within the suite
// and made of letters, digits and underscores, which matters when a row is added.
INSTANTIATE_TEST_SUITE_P(Switches, CommandLine, ::testing::ValuesIn(command_rows), by_what());

}  // namespace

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
  std::set<std::string> there;
  bool list_dir(const std::string&, std::vector<std::string>&) override { return false; }
  open_result look(const std::string& name, file_id& id, std::string&) override
  {
    id = {};
    return there.count(name) ? open_result::ok : open_result::missing;
  }
};

struct command_row {
  const char* what;
  std::vector<std::string> args;
  bool slash_switches;
  command::kind expect;
  std::string arg = "";              // the name, or the option not known
  std::set<std::string> there = {};  // files that are there
};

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
     .arg = "/x"},
    {.what = "a slash word with a digit is an unknown option",
     .args = {"/HELP2"},
     .slash_switches = true,
     .expect = command::kind::usage,
     .arg = "/HELP2"},
    {.what = "an unknown slash switch after a name is an unknown option",
     .args = {"MYFILE.EXT", "/q"},
     .slash_switches = true,
     .expect = command::kind::usage,
     .arg = "/q"},
    {.what = "a slash word that names a file there is that file",
     .args = {"/x"},
     .slash_switches = true,
     .expect = command::kind::join,
     .arg = "/x",
     .there = {"/x"}},
    {.what = "a slash name with a dot is a name",
     .args = {"/x.bin"},
     .slash_switches = true,
     .expect = command::kind::join,
     .arg = "/x.bin"},
    {.what = "a slash name with a folder is a name",
     .args = {"/sub/x"},
     .slash_switches = true,
     .expect = command::kind::join,
     .arg = "/sub/x"},
    {.what = "after the end of options a slash word is a name",
     .args = {"--", "/x"},
     .slash_switches = true,
     .expect = command::kind::join,
     .arg = "/x"},
    {.what = "a slash h and a name are two arguments and the help",
     .args = {"/h", "MYFILE.EXT"},
     .slash_switches = true,
     .expect = command::kind::help},
    {.what = "where a slash starts a path slash h is a name",
     .args = {"/h"},
     .slash_switches = false,
     .expect = command::kind::join,
     .arg = "/h"},
    {.what = "where a slash starts a path slash x is a name",
     .args = {"/x"},
     .slash_switches = false,
     .expect = command::kind::join,
     .arg = "/x"},
    {.what = "where a slash starts a path slash question mark is still the help",
     .args = {"/?"},
     .slash_switches = false,
     .expect = command::kind::help,
     .arg = "/?"},
};

class CommandLine : public ::testing::TestWithParam<command_row> {};

TEST_P(CommandLine, Row)
{
  const command_row& row = GetParam();
  names_there d;
  d.there = row.there;
  std::vector<std::string> args = {"talven"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const command c = read_command(static_cast<int>(args.size()), argv.data(), row.slash_switches, d);
  EXPECT_EQ(static_cast<int>(c.what), static_cast<int>(row.expect));
  EXPECT_EQ(c.arg, row.arg);
}

INSTANTIATE_TEST_SUITE_P(Switches, CommandLine, ::testing::ValuesIn(command_rows), by_what());

}  // namespace

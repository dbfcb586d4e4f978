// The program starts here: the UTF-16 command line, so that names outside
// the ANSI code page survive, handed over as UTF-8.

#include "main.h"
#include "platform/platform.h"
#include "platform/windows/utf16.h"

#include <vector>

// cmd.exe hands "*.001" over as typed: the C runtime expands an unquoted
// wildcard into the names it matches, as a Unix shell would have, and
// leaves one that matches nothing as it is.
extern "C" {
int _dowildcard = -1;
}

int wmain(int argc, wchar_t** argv)
{
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.push_back(narrow(argv[i]));
  std::vector<char*> v;
  for (std::string& a : args)
    v.push_back(a.data());
  v.push_back(nullptr);
  return talven_main(argc, v.data());
}

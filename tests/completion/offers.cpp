// What the naming conventions say the completion offers for each name
// given: one line a set, the first name of each in byte order, a set spelt
// in two letter cases once, and one that starts with a dash written with
// a directory, as the command line takes it.

#include "join/conventions.h"
#include "text/text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  std::vector<std::string> entries(argv + 1, argv + argc);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> offered;
  for (const std::string& e : entries) {
    const std::string o = offer(e);
    if (o.empty())
      continue;
    if (std::none_of(offered.begin(), offered.end(),
                     [&](const std::string& x) { return same_letters(x, o); }))
      offered.push_back(o);
  }
  for (const std::string& o : offered)
    std::printf("%s%s\n", o[0] == '-' ? "./" : "", o.c_str());
}

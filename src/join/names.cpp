// From the argument to the names: the output, the base name, the pieces.
// Nothing here touches a file.

#include "join/names.h"
#include "platform/platform.h"

#include <algorithm>

char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

names file_sep(const std::string& filename)
{
  names n;
  n.outfile = filename;
  // Only the last component names the pieces; the directory stays as typed.
  n.dir = filename.substr(0, dir_part(filename));
  n.last = filename.substr(n.dir.size());
  const std::size_t b = std::min(n.last.find_first_not_of('.'), n.last.size());
  const std::size_t e = std::min(n.last.find('.', b), n.last.size());
  n.typed = n.last.substr(b, e - b);
  n.file = n.typed;
  std::transform(n.file.begin(), n.file.end(), n.file.begin(), up);
  return n;
}

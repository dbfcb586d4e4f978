// From the argument to the names: the output, the base name, the pieces.
// Nothing here touches a file.

#include "set/names.h"
#include "platform/platform.h"

#include <algorithm>

char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

names split_target(const std::string& filename)
{
  names n;
  n.output = filename;
  // Only the last component names the pieces; the directory stays as typed.
  n.dir = filename.substr(0, dir_part(filename));
  // The name as the system keeps it: Windows drops a trailing dot or
  // space, so movie.mkv.001. is the piece movie.mkv.001.
  n.own_name = name_as_stored(filename.substr(n.dir.size()));
  const std::size_t b = std::min(n.own_name.find_first_not_of('.'), n.own_name.size());
  const std::size_t e = std::min(n.own_name.find('.', b), n.own_name.size());
  n.base = n.own_name.substr(b, e - b);
  n.base_upper = n.base;
  std::transform(n.base_upper.begin(), n.base_upper.end(), n.base_upper.begin(), up);
  return n;
}

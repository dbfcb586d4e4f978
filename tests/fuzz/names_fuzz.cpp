// libFuzzer: from any argument to the names of the output and the pieces.

#include "join/join.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok)
{
  if (!ok)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // An argument is a C string: it ends at its first NUL.
  std::string arg(reinterpret_cast<const char*>(data), size);
  arg = arg.substr(0, arg.find('\0'));
  filename = arg;
  file_sep();

  check(outfile == arg);
  check(arg.compare(0, dir.size(), dir) == 0);
  check(dir.empty() || dir.back() == '/');
  check(arg.find('/', dir.size()) == std::string::npos);
  check(file.find('.') == std::string::npos && file.find('/') == std::string::npos);
  check(typed.size() == file.size());
  for (std::size_t i = 0; i < file.size(); ++i) {
    check(!(file[i] >= 'a' && file[i] <= 'z'));
    check(up(typed[i]) == file[i]);
  }
  check(arg.find(typed, dir.size()) != std::string::npos);

  // A character is one to four bytes; a split name counts its two parts.
  const std::size_t n = chars(arg);
  check(n <= arg.size() && n * 4 >= arg.size());
  check(chars(arg + "a") == n + 1 && chars("a" + arg) == n + 1);

  for (int k : {1, 7, 42, 123, 998, 999}) {
    const std::string name = piece_name(k);
    check(name.size() == dir.size() + file.size() + 4);
    check(name.compare(0, dir.size(), dir) == 0);
    check(name.compare(dir.size(), file.size(), file) == 0);
    check(name[dir.size() + file.size()] == '.');
    check(digits3(name, dir.size() + file.size() + 1));
    check(std::atoi(name.c_str() + name.size() - 3) == k);
  }

  // Folding cases: a name matches itself and its upper-cased copy, and
  // matching does not depend on the order asked.
  check(same_letters(arg, arg) && same_letters(arg, filename) && same_letters(filename, arg));
  const std::string a = arg.substr(0, arg.size() / 2), b = arg.substr(arg.size() / 2);
  check(same_letters(a, b) == same_letters(b, a));

  // An output named as one of its pieces is one the lookup could find.
  if (names_a_piece()) {
    const std::string last = outfile.substr(dir.size());
    const int k = std::atoi(last.c_str() + last.size() - 3);
    check(k >= 1 && k <= 999 && same_letters(last, file + suffix(k)));
  }
  return 0;
}

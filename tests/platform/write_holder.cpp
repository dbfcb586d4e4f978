// Another program, for the tests under wine: it holds the file it is
// given open for writing, as a download under way does, until a file
// named "let go" is in its working directory. A file named "held" there
// says it has it.

#include <windows.h>

int main(int argc, char** argv)
{
  if (argc != 2)
    return 2;
  HANDLE f = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return 1;
  HANDLE held = CreateFileA("held", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE)
    return 1;
  CloseHandle(held);
  // A minute at most, should the test never say.
  for (int i = 0; i < 6000 && GetFileAttributesA("let go") == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(10);
  CloseHandle(f);
  return 0;
}

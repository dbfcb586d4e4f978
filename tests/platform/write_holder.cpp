// Another program, for the tests under wine: it holds the file it is
// given open for writing, as a download under way does (or for reading,
// as a viewer may), until a file named "let go" is in its working
// directory. A file named "held" there says it has it.

#include <windows.h>

int main(int argc, char** argv)
{
  // With "read" after the file, it is held for reading, shared with
  // readers alone: no other program may write, rename or delete it.
  if (argc != 2 && !(argc == 3 && argv[2][0] == 'r'))
    return 2;
  const bool reading = argc == 3;
  HANDLE f = CreateFileA(argv[1], reading ? GENERIC_READ : GENERIC_WRITE,
                         reading ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

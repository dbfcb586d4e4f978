// quiet_room PROGRAM ARGS...: run PROGRAM where no speaker and no sound
// card can be reached, whatever this machine has, so that a test's result
// and its run time do not depend on it. In a mount namespace of its own,
// the device directories and the users' runtime directories (where sound
// servers keep their sockets) are empty; without the right to make one,
// the program runs as it is.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void write_file(const char* path, const std::string& text)
{
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    [[maybe_unused]] ssize_t r = write(fd, text.data(), text.size());
    close(fd);
  }
}

bool own_namespace()
{
  if (geteuid() == 0)
    return unshare(CLONE_NEWNS) == 0;
  // As a user: a user namespace that maps only ourselves.
  const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return false;
  write_file("/proc/self/setgroups", "deny");
  write_file("/proc/self/uid_map", uid + " " + uid + " 1");
  write_file("/proc/self/gid_map", gid + " " + gid + " 1");
  return true;
}

void hide(const char* dir)
{
  struct stat st;
  if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
    mount("quiet", dir, "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k");
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: quiet_room PROGRAM [ARGS...]\n");
    return 2;
  }
  if (own_namespace() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
    for (const char* dir : {"/dev/input", "/dev/snd", "/run/user"})
      hide(dir);
  execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}

// The banner and the help screen as a terminal shows them, and the key
// wait that leaves the terminal as it found it.

#include "present/present.h"
#include "support/rows.h"
#include "support/run.h"
#include "version.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string prog = TALVEN_BIN;

const std::string shade = "\u2591";

std::vector<std::string> lines_of(const std::string& s)
{
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);)
    v.push_back(l);
  return v;
}

std::size_t glyphs(const std::string& s)
{
  std::size_t n = 0;
  for (const char ch : s)
    n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

bool valid_utf8(const std::string& s)
{
  iconv_t cd = iconv_open("UTF-8", "UTF-8");
  std::string copy = s, out(s.size() + 4, '\0');
  char* in = copy.data();
  char* o = out.data();
  std::size_t il = copy.size(), ol = out.size();
  const bool ok = iconv(cd, &in, &il, &o, &ol) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  return ok;
}

std::vector<std::string> help_box() { return help_screen(HELP_SCREEN); }

std::vector<std::string> banner()
{
  const std::string v = talven_version;
  return {"\u2584\u2584\u2584 TALVEN (R) File Unslicing utility Version " + v,
          "\u2580\u2580\u2580 (C) " + std::string(talven_year) + " The Talven Project, released " +
              talven_release_date,
          "\u2588\u2588\u2588 Free software under the MIT License: " + std::string(talven_license)};
}

bool same_modes(const termios& a, const termios& b)
{
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

termios modes(int fd)
{
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

// What is still waiting in the terminal's input for the next reader, all
// of it: reading on until nothing more comes for half a second.
std::string pending(pty_run& p)
{
  fcntl(p.slave, F_SETFL, O_NONBLOCK);
  std::string left;
  pollfd f{p.slave, POLLIN, 0};
  while (poll(&f, 1, 500) > 0) {
    char buf[4096];
    const ssize_t n = read(p.slave, buf, sizeof buf);
    if (n <= 0)
      break;
    left.append(buf, static_cast<std::size_t>(n));
  }
  return left;
}

// Whether a program may put input back on its own terminal (TIOCSTI), as
// the program run by this test would be: asked of the kernel by a child
// with a terminal of its own. A null address is refused for being one
// (EFAULT) only once the right to the call itself is granted.
bool can_put_back()
{
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return false;
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    _exit(ioctl(slave, TIOCSTI, nullptr) != 0 && errno == EFAULT ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  close(master);
  close(slave);
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// Text as a terminal would paste it: n bytes of numbered words, every
// one different, so that any byte out of place shows; lines of ten
// words if asked.
std::string paste(std::size_t n, bool lines)
{
  std::string s;
  // Appended a part at a time: GCC 12 at -O3 takes "w" + std::to_string(i)
  // for an overlapping copy (-Wrestrict).
  for (int i = 1; s.size() < n; ++i) {
    s += 'w';
    s += std::to_string(i);
    s += lines && i % 10 == 0 ? '\n' : ' ';
  }
  s.resize(n);
  return s;
}

// Whether the program's process catches sig, by /proc: a signal sent to
// it then reaches a handler and interrupts what it waits in.
bool catches(int pid, int sig)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind("SigCgt:", 0) == 0)
      return (std::stoull(l.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// The process state letter from /proc (R, S, T, ...), or 0 if it is gone.
char state(int pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t paren = s.rfind(')');
  return paren != std::string::npos && paren + 2 < s.size() ? s[paren + 2] : 0;
}

bool reaches_state(int pid, char want)
{
  for (int i = 0; i < 500 && state(pid) != want; ++i)
    usleep(10000);
  return state(pid) == want;
}

// It goes on: no longer stopped, whether it runs or sleeps just then.
bool leaves_state(int pid, char was)
{
  for (int i = 0; i < 500 && state(pid) == was; ++i)
    usleep(10000);
  return state(pid) != was;
}

}  // namespace

TEST(Screens, Cp437UpperHalfMatchesUnicodeMapping)
{
  iconv_t cd = iconv_open("UTF-8", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int c = 0x80; c <= 0xFF; ++c) {
    char in[1] = {static_cast<char>(c)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    std::size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1));
    EXPECT_EQ(cp437(std::string(1, static_cast<char>(c))), std::string(out, op))
        << "code 0x" << std::hex << c;
  }
  iconv_close(cd);
  EXPECT_EQ(cp437("plain ASCII\n"), "plain ASCII\n");
}

TEST(Screens, HelpOnATerminalClearsTheBannerAway)
{
  if (package_build())
    GTEST_SKIP() << "needs tmux, which a package build may lack";
  temp_dir d;
  const std::string screen = tmux_screen("cd " + d.path + " && " + prog, "supplied by the user");
  const std::vector<std::string> want = help_box();
  std::vector<std::string> got = lines_of(screen);
  ASSERT_GE(got.size(), want.size()) << screen;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
    EXPECT_EQ(glyphs(got[i]), 75u) << "line " << i + 1;
  }
  for (std::size_t i = want.size(); i < got.size(); ++i)
    EXPECT_EQ(got[i], "") << "line " << i + 1;
  EXPECT_EQ(screen.find("Free software"), std::string::npos) << "banner left on screen";
}

TEST(Screens, LongNameKeepsTheBannerAboveTheError)
{
  if (package_build())
    GTEST_SKIP() << "needs tmux, which a package build may lack";
  temp_dir d;
  const std::string screen =
      tmux_screen("cd " + d.path + " && " + prog + " ABCDEFGHI.EXT; sleep 10", "INVALID");
  std::vector<std::string> want = banner();
  want.insert(want.end(), {"", "", "ERROR: INVALID FILE NAME"});
  std::vector<std::string> got = lines_of(screen);
  got.resize(want.size());
  EXPECT_EQ(got, want) << screen;
}

namespace {

struct help_asked_row {
  const char* what;
  std::vector<std::string> args;
  bool lists_options;  // every form and option after the box
};

const help_asked_row help_asked_rows[] = {
    {.what = "no argument", .args = {}, .lists_options = false},
    {.what = "--help", .args = {"--help"}, .lists_options = true},
    {.what = "-h, the short option", .args = {"-h"}, .lists_options = true},
    {.what = "/? of DOS", .args = {"/?"}, .lists_options = false},
    {.what = "--help after names and options",
     .args = {"A.EXT", "-q", "B.EXT", "--help"},
     .lists_options = true},
};

// What the list after the box must name: each form and each option.
const std::vector<std::string> listed = {
    "Usage: talven [OPTION]... NAME...",
    "(MYFILE.EXT.001)",
    "talven *.001",
    "-o, --output=PATH",
    "-c, --stdout",
    "-q, --quiet",
    "-t, --test",
    "--remove-pieces",
    "-h, --help",
    "-v, --version",
    "Exit status:",
};

class RedirectedHelpIsPlainUtf8 : public ::testing::TestWithParam<help_asked_row> {};

}  // namespace

// Every way to ask for help: the wrong number of arguments (none after the
// "--" that ends the options), --help and -h, and the /? of the program's
// DOS world.
TEST_P(RedirectedHelpIsPlainUtf8, Row)
{
  const std::vector<std::string>& args = GetParam().args;
  temp_dir d;
  spill(d / "A.001", "piece");
  const run_result r = run(prog, args, d.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(valid_utf8(r.out));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  std::vector<std::string> want = banner();
  for (const std::string& l : help_box())
    want.push_back(l);
  std::vector<std::string> got = lines_of(r.out);
  ASSERT_GE(got.size(), want.size());
  const std::vector<std::string> after(got.begin() + static_cast<long>(want.size()), got.end());
  got.resize(want.size());
  EXPECT_EQ(got, want);
  std::string list;
  for (const std::string& l : after) {
    EXPECT_LE(l.size(), 79u) << l;
    list += l + "\n";
  }
  for (const std::string& l : listed)
    EXPECT_EQ(list.find(l) != std::string::npos, GetParam().lists_options) << l << " in:\n" << list;
  EXPECT_FALSE(exists(d / "A.EXT") || exists(d / "--help") || exists(d / "--HELP"));
}

INSTANTIATE_TEST_SUITE_P(Screens, RedirectedHelpIsPlainUtf8, ::testing::ValuesIn(help_asked_rows), by_what());

namespace {

struct help_option_row {
  const char* what;
  const char* arg;
};

const help_option_row help_option_rows[] = {
    {.what = "--help", .arg = "--help"},
    {.what = "/? of DOS", .arg = "/?"},
};

class HelpOptionOnATerminalWaitsForAKey : public ::testing::TestWithParam<help_option_row> {};

}  // namespace

TEST_P(HelpOptionOnATerminalWaitsForAKey, Row)
{
  temp_dir d;
  pty_run p(prog, {GetParam().arg}, d.path);
  ASSERT_TRUE(p.shows("supplied by the user."));
  EXPECT_NE(p.screen.find("\x1b[H\x1b[2J"), std::string::npos) << "the screen is cleared";
  EXPECT_EQ(p.wait(300), -1) << "ended without a key";
  p.type("x");
  EXPECT_EQ(p.wait(1000), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, HelpOptionOnATerminalWaitsForAKey, ::testing::ValuesIn(help_option_rows),
                         by_what());

namespace {

struct help_elsewhere_row {
  const char* what;
  std::string shell;  // the program's standard output, as a shell puts it
};

const help_elsewhere_row help_elsewhere_rows[] = {
    {.what = "into a file", .shell = " --help > help.txt"},
    {.what = "into a pager", .shell = " --help | cat > help.txt"},
};

class HelpOffTheTerminalWaitsForNoKey : public ::testing::TestWithParam<help_elsewhere_row> {};

}  // namespace

// Typed at a terminal, shown elsewhere: no key is waited for (nothing on
// the screen would say why), and the terminal's modes stay as they were.
TEST_P(HelpOffTheTerminalWaitsForNoKey, Row)
{
  temp_dir d;
  pty_run p("/bin/sh", {"-c", "'" + prog + "'" + GetParam().shell}, d.path);
  EXPECT_EQ(p.wait(3000), 0) << "waited for a key: " << p.screen;
  termios after{};
  ASSERT_EQ(tcgetattr(p.master, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), p.initial.c_lflag & (ICANON | ECHO))
      << "the terminal's modes changed";
  EXPECT_NE(slurp(d / "help.txt").find("supplied by the user."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, HelpOffTheTerminalWaitsForNoKey, ::testing::ValuesIn(help_elsewhere_rows),
                         by_what());

// Into a real pager, which sets the terminal's modes as it starts and
// puts them back as it ends: talven, off the terminal, touches none, so
// the terminal is as it was once the pager is left.
TEST(Screens, HelpIntoAPagerLeavesTheTerminalsModes)
{
  temp_dir d;
  tmux_session t("cd " + d.path + " && stty -a > before.txt; '" + prog +
                 "' --help | less; stty -a > after.txt; echo ended; sleep 30");
  ASSERT_NE(t.screen("TALVEN Help screen,", 5000).find("TALVEN Help screen,"), std::string::npos);
  t.keys("q");
  ASSERT_NE(t.screen("ended", 5000).find("ended"), std::string::npos);
  const std::string after = slurp(d / "after.txt");
  EXPECT_EQ(after, slurp(d / "before.txt"));
  EXPECT_NE(after.find(" icanon"), std::string::npos) << after;
  EXPECT_NE(after.find(" echo "), std::string::npos) << after;
}

namespace {

struct version_row {
  const char* what;
  std::vector<std::string> args;
};

const version_row version_rows[] = {
    {.what = "--version", .args = {"--version"}},
    {.what = "-v", .args = {"-v"}},
    {.what = "--version before a name", .args = {"--version", "x"}},
    {.what = "-v after a name", .args = {"x", "-v"}},
};

class VersionIsTheBannerAlone : public ::testing::TestWithParam<version_row> {};

}  // namespace

// The version is the banner and nothing else: no clear, no tone, no wait.
TEST_P(VersionIsTheBannerAlone, Row)
{
  const std::vector<std::string>& args = GetParam().args;
  temp_dir d;
  const run_result r = run(prog, args, d.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out), banner());
  pty_run p(prog, args, d.path);
  EXPECT_EQ(p.wait(1000), 0) << "waited for something";
  p.shows("\x01never", 100);
  EXPECT_EQ(p.screen.find('\x1b'), std::string::npos) << "the screen was cleared";
  EXPECT_NE(p.screen.find("Free software under the MIT License: " + std::string(talven_license) + "\r\n"),
            std::string::npos)
      << p.screen;
  EXPECT_EQ(p.screen.find("TALVEN Help"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, VersionIsTheBannerAlone, ::testing::ValuesIn(version_rows), by_what());

// An option the program does not know leaves the terminal as it was: no
// clear, no banner, no bell, only its two lines (standard error is the
// terminal too).
TEST(Screens, UnknownOptionOnATerminalIsItsTwoLinesAlone)
{
  temp_dir d;
  pty_run p(prog, {"--verison"}, d.path);
  EXPECT_EQ(p.wait(1000), 2);
  p.shows("\x01never", 100);
  EXPECT_EQ(p.screen, "talven: unrecognized option '--verison'\r\nTry 'talven --help'.\r\n");
}

namespace {

// What is typed at the help screen's key wait, and what of it the shell
// finds after the program.
struct key_row {
  const char* what;
  std::string typed;
  std::string left;        // after an end-of-file key at its head, if any
  int ends_ms;             // the most the program may take to end after it
  bool eof_first = false;  // an end-of-file key leads what is typed
  std::size_t piece = 0;   // typed in writes of this many bytes, not at once
  bool ahead = false;      // typed before the program starts
  bool beginning = false;  // more than the input queue holds: left is its beginning
};

const std::string paste_line = paste(1200, false), paste_text = paste(3000, true);
const std::string paste_full = paste(4095, false), paste_inside = paste_line + "\x04" + paste_line;
const std::string paste_longer = paste(6000, true), paste_longest = paste(70000, true);

const key_row key_rows[] = {
    // One key ends the wait, and stays for the shell.
    {.what = "a key", .typed = "x", .left = "x", .ends_ms = 1000},
    // A key typed ahead ends the wait at once.
    {.what = "a key typed ahead", .typed = "q", .left = "q", .ends_ms = 2000, .ahead = true},
    // The terminal's end-of-file key would end the user's shell once the
    // program is gone: that one key is taken, what follows it stays.
    {.what = "Ctrl-D alone", .typed = "\x04", .left = "", .ends_ms = 1000, .eof_first = true},
    {.what = "Ctrl-D, then more", .typed = "\x04xy", .left = "xy", .ends_ms = 1000, .eof_first = true},
    {.what = "a key, then Ctrl-D", .typed = "q\x04", .left = "q\x04", .ends_ms = 1000},
    // A paste reaches the shell as it was pasted, however long, up to what
    // the terminal's input queue holds (4095 bytes on Linux); only an
    // end-of-file key at its head is taken.
    {.what = "1200 bytes on one line", .typed = paste_line, .left = paste_line, .ends_ms = 5000},
    {.what = "3000 bytes in lines", .typed = paste_text, .left = paste_text, .ends_ms = 5000},
    {.what = "a paste that comes in pieces",
     .typed = paste_text,
     .left = paste_text,
     .ends_ms = 5000,
     .piece = 100},
    {.what = "as much as the input queue holds", .typed = paste_full, .left = paste_full, .ends_ms = 5000},
    {.what = "Ctrl-D, then a paste",
     .typed = "\x04" + paste_text,
     .left = paste_text,
     .ends_ms = 5000,
     .eof_first = true},
    {.what = "a paste with Ctrl-D inside", .typed = paste_inside, .left = paste_inside, .ends_ms = 5000},
    // A paste longer than the input queue holds cannot all go back: what
    // does is its beginning, in order, as much as the queue holds. Longer
    // than the terminal takes back, and than is kept to put back.
    {.what = "6000 bytes", .typed = paste_longer, .left = paste_longer, .ends_ms = 10000, .beginning = true},
    {.what = "70000 bytes",
     .typed = paste_longest,
     .left = paste_longest,
     .ends_ms = 10000,
     .beginning = true},
};

class KeysAtTheWaitStayForTheShell : public ::testing::TestWithParam<key_row> {};

}  // namespace

// What is typed at the key wait, or before it, ends it; it is left in the
// terminal's input for the shell, in its order, the terminal's modes as
// they were.
TEST_P(KeysAtTheWaitStayForTheShell, Row)
{
  const key_row& row = GetParam();
  temp_dir d;
  pty_run p(prog, {}, d.path, row.ahead ? row.typed : "");
  const termios before = p.initial;
  if (row.ahead) {
    EXPECT_EQ(p.wait(row.ends_ms), 0);
    EXPECT_TRUE(p.shows("supplied by the user.", 100)) << "help not shown";
  } else {
    ASSERT_TRUE(p.shows("supplied by the user."));
    EXPECT_EQ(p.wait(300), -1) << "ended without a key";
    const std::size_t piece = row.piece ? row.piece : row.typed.size();
    for (std::size_t at = 0; at < row.typed.size(); at += piece)
      p.type(row.typed.substr(at, piece));
    EXPECT_EQ(p.wait(row.ends_ms), 0);
  }
  EXPECT_TRUE(same_modes(before, modes(p.slave)));
  const std::string left = pending(p);
  if (row.beginning) {
    EXPECT_GE(left.size(), 4095u);
    EXPECT_TRUE(row.left.starts_with(left))
        << "first difference at byte "
        << std::mismatch(left.begin(), left.end(), row.left.begin()).first - left.begin();
    return;
  }
  // Where input cannot be put back, nothing is read, so Ctrl-D stays too.
  const std::string want = (row.eof_first && !can_put_back() ? "\x04" : "") + row.left;
  EXPECT_EQ(left.size(), want.size());
  EXPECT_TRUE(left == want) << "first difference at byte "
                            << std::mismatch(left.begin(), left.end(), want.begin(), want.end()).first -
                                   left.begin();
}

INSTANTIATE_TEST_SUITE_P(Screens, KeysAtTheWaitStayForTheShell, ::testing::ValuesIn(key_rows), by_what());

// The program running in directory cwd, or -1.
pid_t running_in(const std::string& cwd)
{
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(e.path() / "exe", ec);
    const auto dir = std::filesystem::read_symlink(e.path() / "cwd", ec);
    if (!ec && exe == std::filesystem::path(prog) && dir == std::filesystem::path(cwd))
      return static_cast<pid_t>(std::stoi(n));
  }
  return -1;
}

namespace {

struct job_control_row {
  const char* what;
  bool sigstop;  // from another process, instead of Ctrl-Z
};

const job_control_row job_control_rows[] = {
    {.what = "Ctrl-Z", .sigstop = false},
    {.what = "SIGSTOP", .sigstop = true},
};

class JobControlDuringTheKeyWait : public ::testing::TestWithParam<job_control_row> {};

}  // namespace

// Stopped in the key wait, by Ctrl-Z or by a SIGSTOP it is not told of,
// the program leaves the terminal in its normal modes; after fg, one key
// ends the wait, and nothing is echoed.
TEST_P(JobControlDuringTheKeyWait, Row)
{
  const job_control_row& row = GetParam();
  if (package_build())
    GTEST_SKIP() << "needs tmux, which a package build may lack";
  temp_dir d;
  tmux_session t("cd " + d.path + " && PS1='sh> ' exec bash --norc --noprofile -i");
  ASSERT_NE(t.screen("sh>").find("sh>"), std::string::npos);
  // A shell of its own waits for the program through the stop.
  t.keys("'sh -c \"" + prog + "; echo ended-\\$?\"' Enter");
  ASSERT_NE(t.screen("supplied by the user").find("supplied by the user"), std::string::npos);
  if (row.sigstop) {
    const pid_t pid = running_in(d.path);
    ASSERT_GT(pid, 0) << "the program was not found";
    // The whole job, as the shell sees a stop: the program does not know.
    kill(-getpgid(pid), SIGSTOP);
  } else {
    t.keys("C-z");
  }
  std::string screen = t.screen("Stopped");
  ASSERT_NE(screen.find("Stopped"), std::string::npos) << screen;
  // The shell runs a command on the terminal as it finds it.
  t.keys(
      R"k('echo modes:$(stty -a | tr " ;" "\n\n" | grep -E -x -e "-?(icanon|echo)" | paste -sd:)' Enter)k");
  screen = t.screen("\nmodes:");
  EXPECT_NE(screen.find("modes:icanon:echo"), std::string::npos) << screen;
  t.keys("fg Enter");
  ASSERT_NE(t.screen("supplied by the user").find("supplied by the user"), std::string::npos);
  screen = t.screen("ended-0", 500);
  EXPECT_EQ(screen.find("ended-0"), std::string::npos) << "fg ended the wait:\n" << screen;
  t.keys("k");
  screen = t.screen("ended-0", 3000);
  EXPECT_NE(screen.find("ended-0"), std::string::npos) << "one key did not end the wait:\n" << screen;
}

INSTANTIATE_TEST_SUITE_P(Screens, JobControlDuringTheKeyWait, ::testing::ValuesIn(job_control_rows),
                         by_what());

namespace {

struct no_key_row {
  const char* what;
  void (*send)(pty_run&);
};

const no_key_row no_key_rows[] = {
    {.what = "SIGCONT, as fg sends it",
     .send =
         [](pty_run& p) {
           ASSERT_TRUE(catches(p.pid, SIGCONT)) << "the signal would not reach the wait";
           kill(p.pid, SIGCONT);
         }},
    {.what = "stopped, then continued",
     .send =
         [](pty_run& p) {
           kill(p.pid, SIGSTOP);
           ASSERT_TRUE(reaches_state(p.pid, 'T')) << "never stopped";
           kill(p.pid, SIGCONT);
           ASSERT_TRUE(leaves_state(p.pid, 'T')) << "never went on";
         }},
    // No shell waits for it: the kernel drops the stop, the handler runs.
    {.what = "Ctrl-Z in a group no shell controls",
     .send =
         [](pty_run& p) {
           ASSERT_TRUE(catches(p.pid, SIGTSTP)) << "the signal would not reach the wait";
           p.type("\x1a");
         }},
    {.what = "the window resized (SIGWINCH)",
     .send =
         [](pty_run& p) {
           ASSERT_EQ(tcgetpgrp(p.master), p.pid) << "the program would not get the signal";
           const winsize ws{.ws_row = 30, .ws_col = 100, .ws_xpixel = 0, .ws_ypixel = 0};
           ASSERT_EQ(ioctl(p.master, TIOCSWINSZ, &ws), 0);
           winsize now{};
           ASSERT_EQ(ioctl(p.slave, TIOCGWINSZ, &now), 0);
           ASSERT_EQ(now.ws_col, 100) << "the window did not change";
         }},
};

class SignalThatDoesNotEndTheProgramIsNoKey : public ::testing::TestWithParam<no_key_row> {};

}  // namespace

// A signal that neither ends nor stops the program is no key: the wait
// goes on, and one key still ends it, with the terminal as it was.
TEST_P(SignalThatDoesNotEndTheProgramIsNoKey, Row)
{
  const no_key_row& row = GetParam();
  temp_dir d;
  pty_run p(prog, {}, d.path);
  const termios before = p.initial;
  ASSERT_TRUE(p.shows("supplied by the user."));
  EXPECT_EQ(p.wait(200), -1);
  row.send(p);
  EXPECT_EQ(p.wait(500), -1) << "the signal ended the wait";
  p.type("k");
  EXPECT_EQ(p.wait(5000), 0);
  EXPECT_TRUE(same_modes(before, modes(p.slave)));
  EXPECT_EQ(pending(p), "k");
}

INSTANTIATE_TEST_SUITE_P(Screens, SignalThatDoesNotEndTheProgramIsNoKey, ::testing::ValuesIn(no_key_rows),
                         by_what());

namespace {

struct wait_signal_row {
  const char* what;
  int sig;
  const char* keys = nullptr;  // typed instead of sent with kill
};

const wait_signal_row wait_signal_rows[] = {
    {.what = "Ctrl-C", .sig = SIGINT, .keys = "\x03"},
    {.what = "SIGTERM", .sig = SIGTERM},
    {.what = "SIGHUP", .sig = SIGHUP},
    {.what = "Ctrl-backslash", .sig = SIGQUIT, .keys = "\x1c"},
};

class SignalDuringTheWaitRestoresTheTerminal : public ::testing::TestWithParam<wait_signal_row> {};

}  // namespace

TEST_P(SignalDuringTheWaitRestoresTheTerminal, Row)
{
  const wait_signal_row& row = GetParam();
  temp_dir d;
  pty_run p(prog, {}, d.path);
  const termios before = p.initial;
  ASSERT_TRUE(p.shows("supplied by the user."));
  EXPECT_EQ(p.wait(200), -1);
  if (row.keys)
    p.type(row.keys);
  else
    kill(p.pid, row.sig);
  EXPECT_EQ(p.wait(2000), 128 + row.sig);
  EXPECT_TRUE(same_modes(before, modes(p.slave)));
}

INSTANTIATE_TEST_SUITE_P(Screens, SignalDuringTheWaitRestoresTheTerminal,
                         ::testing::ValuesIn(wait_signal_rows), by_what());

namespace {

// Standard input: what the script gave the program.
enum class input { dev_null, closed, file, silent_pipe, pipe_at_end };

struct no_terminal_row {
  const char* what;
  input in;
};

const no_terminal_row no_terminal_rows[] = {
    {.what = "/dev/null", .in = input::dev_null},
    {.what = "closed", .in = input::closed},
    {.what = "a file", .in = input::file},
    {.what = "a pipe without data", .in = input::silent_pipe},
    {.what = "a pipe at its end", .in = input::pipe_at_end},
};

class KeyWaitWithoutATerminal : public ::testing::TestWithParam<no_terminal_row> {};

}  // namespace

TEST_P(KeyWaitWithoutATerminal, Row)
{
  const input in = GetParam().in;
  temp_dir d;
  spill(d / "keys", "k");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open((d / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    dup2(o, 1);
    if (in == input::dev_null)
      dup2(open("/dev/null", O_RDONLY), 0);
    if (in == input::closed)
      close(0);
    if (in == input::file)
      dup2(open((d / "keys").c_str(), O_RDONLY), 0);
    if (in == input::silent_pipe || in == input::pipe_at_end)
      dup2(fds[0], 0);
    close(fds[0]);
    if (in == input::pipe_at_end)
      close(fds[1]);
    exec_program(prog, {});
  }
  close(fds[0]);
  if (in == input::pipe_at_end)
    close(fds[1]);
  int ws = 0;
  auto ended_within = [&](int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      if (waitpid(pid, &ws, WNOHANG) == pid)
        return true;
      usleep(10000);
    }
    return false;
  };
  // Off a terminal no key is waited for, not even from an open pipe that
  // brings nothing: no one could type it.
  EXPECT_TRUE(ended_within(2000));
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  if (in != input::pipe_at_end)
    close(fds[1]);
  if (in != input::silent_pipe || !WIFEXITED(ws)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, WNOHANG);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyWaitWithoutATerminal, ::testing::ValuesIn(no_terminal_rows), by_what());

// The fatal-signal handler on its own, in a child of the test: the
// program's own faults (a bad address, a bad instruction, a refused
// system call) run the hooks and still end the process by their signal,
// and a section held against fatal signals ends at its close.

#include "platform/linux/signals.h"
#include "platform/platform.h"
#include "platform/shared.h"
#include "support/rows.h"
#include "support/sanitized.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int report = -1;  // the hook writes here

void hook() { [[maybe_unused]] const ssize_t r = write(report, "hook\n", 5); }

void note(const char* what)
{
  [[maybe_unused]] const ssize_t r = write(report, what, std::char_traits<char>::length(what));
}

struct ending {
  int status = -1;  // exit status, or 128 + signal
  std::string said;
  std::string err;  // its standard error
};

// fn in a child that has the hook set; what ended it, and what it wrote.
ending in_child(const std::function<void()>& fn)
{
  int fds[2];
  FILE* err = std::tmpfile();
  if (!err || pipe(fds) != 0)
    return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fileno(err), 2);
    report = fds[1];
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    at_fatal_signal(hook);
    fn();
    note("returned\n");
    _exit(0);
  }
  close(fds[1]);
  ending e;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    e.said.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  e.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  std::rewind(err);
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;)
    e.err.append(buf, n);
  std::fclose(err);
  return e;
}

// Faults as the processor and the kernel raise them, out of the
// undefined-behaviour checks' sight: a check would end the child first.
__attribute__((no_sanitize("undefined"))) void bad_address()
{
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

__attribute__((no_sanitize("undefined"))) void past_a_files_end()
{
  char name[] = "/tmp/talven-bus-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  [[maybe_unused]] const char c = *static_cast<volatile char*>(page);
}

__attribute__((no_sanitize("undefined"))) void divide_by_zero()
{
  // Both unknown to the compiler, or it turns the division into a test.
  volatile int one = 1, zero = 0;
  volatile int r = one / zero;
  (void)r;
}

void bad_instruction() { __builtin_trap(); }

void refused_call()
{
  // Every getppid a trap; everything else allowed.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
    note("no seccomp\n");
    return;
  }
  syscall(SYS_getppid);
}

// A hook of its own for each N, so that each takes a slot.
template <int N>
void numbered()
{
  const char line[] = {static_cast<char>('0' + N), '\n'};
  [[maybe_unused]] const ssize_t r = write(report, line, sizeof line);
}

}  // namespace

namespace {

struct own_fault_row {
  const char* what;
  int sig;
  void (*fault)();
  const char* report;  // under AddressSanitizer, its report ends it
};

const own_fault_row own_fault_rows[] = {
    {.what = "bad address", .sig = SIGSEGV, .fault = bad_address, .report = "AddressSanitizer: SEGV"},
    {.what = "past a mapped file's end",
     .sig = SIGBUS,
     .fault = past_a_files_end,
     .report = "AddressSanitizer: BUS"},
    {.what = "division by zero", .sig = SIGFPE, .fault = divide_by_zero, .report = "AddressSanitizer: FPE"},
    {.what = "undefined instruction", .sig = SIGILL, .fault = bad_instruction, .report = nullptr},
#if defined(__x86_64__) || defined(__i386__)
    {.what = "breakpoint", .sig = SIGTRAP, .fault = [] { asm volatile("int3"); }, .report = nullptr},
#endif
    {.what = "system call refused by seccomp", .sig = SIGSYS, .fault = refused_call, .report = nullptr},
    {.what = "abort", .sig = SIGABRT, .fault = [] { std::abort(); }, .report = nullptr},
};

class TheProgramsOwnFaultRunsTheHooksAndEndsItByItsSignal : public ::testing::TestWithParam<own_fault_row> {};

}  // namespace

TEST_P(TheProgramsOwnFaultRunsTheHooksAndEndsItByItsSignal, Row)
{
  const own_fault_row& row = GetParam();
  const ending e = in_child(row.fault);
  ASSERT_EQ(e.said.find("no seccomp"), std::string::npos) << "seccomp is not there";
  EXPECT_EQ(e.said.rfind("hook\n", 0), 0u) << e.said;
#ifdef SANITIZED
  if (row.report) {
    EXPECT_EQ(e.status, 1) << "the sanitizer's report did not end it";
    EXPECT_NE(e.err.find(row.report), std::string::npos) << e.err;
    return;
  }
#endif
  EXPECT_EQ(e.status, 128 + row.sig);
  EXPECT_EQ(e.said, "hook\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, TheProgramsOwnFaultRunsTheHooksAndEndsItByItsSignal,
                         ::testing::ValuesIn(own_fault_rows), by_what());

namespace {

struct sent_fault_row {
  const char* what;
  int sig;
};

const sent_fault_row sent_fault_rows[] = {
    {.what = "SIGSEGV", .sig = SIGSEGV}, {.what = "SIGBUS", .sig = SIGBUS},
    {.what = "SIGFPE", .sig = SIGFPE},   {.what = "SIGILL", .sig = SIGILL},
    {.what = "SIGTRAP", .sig = SIGTRAP}, {.what = "SIGSYS", .sig = SIGSYS},
    {.what = "SIGABRT", .sig = SIGABRT},
};

class SentFaultSignalsEndItByTheirSignal : public ::testing::TestWithParam<sent_fault_row> {};

}  // namespace

// The signal is sent, not raised by a fault: a sanitizer has nothing to
// report, and the signal ends the program.
TEST_P(SentFaultSignalsEndItByTheirSignal, Row)
{
  const int sig = GetParam().sig;
  const ending e = in_child([sig] { kill(getpid(), sig); });
  EXPECT_EQ(e.status, 128 + sig);
  EXPECT_EQ(e.said, "hook\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, SentFaultSignalsEndItByTheirSignal, ::testing::ValuesIn(sent_fault_rows),
                         by_what());

TEST(Held, ASignalInsideWaitsForTheEndOfTheSection)
{
  const ending e = in_child([] {
    hold_fatal();
    kill(getpid(), SIGTERM);
    note(fatal_waiting() ? "waiting\n" : "not waiting\n");
    let_fatal();
  });
  EXPECT_EQ(e.status, 128 + SIGTERM);
  EXPECT_EQ(e.said, "waiting\nhook\n");
}

TEST(Held, AWriteThatWaitsEndsAtTheSignal)
{
  const ending e = in_child([] {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string fill(4096, 'f');
    while (write(fds[1], fill.data(), fill.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
    alarm(1);
    hold_fatal();
    // The pipe is full and nobody reads it: only the signal ends the wait.
    const ssize_t r = write(fds[1], "x", 1);
    note(r < 0 && errno == EINTR && fatal_waiting() ? "interrupted\n" : "not interrupted\n");
    let_fatal();
  });
  EXPECT_EQ(e.status, 128 + SIGALRM);
  EXPECT_EQ(e.said, "interrupted\nhook\n");
}

// Eight slots: the child's own hook and seven more fill them, a hook added
// again takes none, and a ninth ends the program rather than going
// unheard. The eight still run, the last added first.
TEST(Hooks, OneMoreThanTheSlotsAborts)
{
  const ending e = in_child([] {
    at_fatal_signal(numbered<1>);
    at_fatal_signal(numbered<2>);
    at_fatal_signal(numbered<3>);
    at_fatal_signal(numbered<4>);
    at_fatal_signal(numbered<5>);
    at_fatal_signal(numbered<6>);
    at_fatal_signal(numbered<1>);
    at_fatal_signal(numbered<7>);
    note("full\n");
    at_fatal_signal(numbered<8>);
  });
  EXPECT_EQ(e.status, 128 + SIGABRT);
  EXPECT_EQ(e.said, "full\n7\n6\n5\n4\n3\n2\n1\nhook\n");
}

namespace {

constexpr void (*numbered_hooks[])() = {numbered<1>, numbered<2>, numbered<3>, numbered<4>, numbered<5>,
                                        numbered<6>, numbered<7>, numbered<8>, numbered<9>};

// What a child does, in order: k > 0 adds hook k, k < 0 drops hook -k, and
// 0 notes "full"; then SIGTERM, unless a ninth hook aborted it first.
struct slots_row {
  const char* name;
  std::vector<int> steps;
  int status;
  std::string said;  // the child's own hook, added first, runs last
};

std::vector<int> cycles_then(int n, std::vector<int> after)
{
  std::vector<int> steps;
  for (int i = 0; i < n; ++i)
    steps.insert(steps.end(), {1, -1, 2, -2});
  steps.insert(steps.end(), after.begin(), after.end());
  return steps;
}

void PrintTo(const slots_row& row, std::ostream* os) { *os << row.name; }

class Slots : public ::testing::TestWithParam<slots_row> {};

TEST_P(Slots, DroppedHooksFreeTheirSlots)
{
  const slots_row& row = GetParam();
  const ending e = in_child([&row] {
    for (int k : row.steps) {
      if (k > 0)
        at_fatal_signal(numbered_hooks[k - 1]);
      else if (k < 0)
        drop_fatal_signal(numbered_hooks[-k - 1]);
      else
        note("full\n");
    }
    kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(e.status, row.status);
  EXPECT_EQ(e.said, row.said);
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, Slots,
    ::testing::Values(slots_row{"ADroppedHookRunsNoMore", {1, 2, 3, -2}, 128 + SIGTERM, "3\n1\nhook\n"},
                      slots_row{"OneNeverAddedIsNothingToDrop", {-5, 1, -5}, 128 + SIGTERM, "1\nhook\n"},
                      slots_row{
                          "AddedAgainItRunsAsTheLastAdded", {1, 2, -1, 1}, 128 + SIGTERM, "1\n2\nhook\n"},
                      // Eight held, one dropped: the next takes its slot, and runs first.
                      slots_row{"AFreedSlotServesTheNext",
                                {1, 2, 3, 4, 5, 6, 7, -3, 8},
                                128 + SIGTERM,
                                "8\n7\n6\n5\n4\n2\n1\nhook\n"},
                      slots_row{"ANinthHeldAtOnceStillAborts",
                                {1, 2, 3, 4, 5, 6, 7, -3, 3, 0, 8},
                                128 + SIGABRT,
                                "full\n3\n7\n6\n5\n4\n2\n1\nhook\n"},
                      // A thousand joins' worth of adds and drops leave the eight slots.
                      slots_row{"AddsAndDropsTakeNoSlot", cycles_then(1000, {1, 2, 3, 4, 5, 6, 7, 0, 8}),
                                128 + SIGABRT, "full\n7\n6\n5\n4\n3\n2\n1\nhook\n"}),
    [](const auto& named) { return std::string(named.param.name); });

// The hooks run on another thread while this one adds and drops, as the
// console's handler runs them on Windows: the hook held throughout runs
// once in every run, and last; a hook runs at most once a run.
int ran[16];
std::atomic<int> runs_seen{0};
int ran_count = 0;

template <int N>
void logged()
{
  if (ran_count < 16)
    ran[ran_count] = N;
  ++ran_count;
}

TEST(Hooks, RunWhileAddsAndDropsGoOnElsewhere)
{
  const ending e = in_child([] {
    drop_fatal_signal(hook);  // it would report every run
    add_hook(logged<0>);      // held throughout
    std::atomic<bool> stop{false}, ended{false};
    std::thread runner([&stop, &ended] {
      bool wrong = false;
      while (!stop.load() && !wrong) {
        ran_count = 0;
        run_hooks();
        bool seen[4] = {};
        for (int i = 0; i < ran_count && i < 16; ++i) {
          wrong = wrong || seen[ran[i]];
          seen[ran[i]] = true;
        }
        wrong = wrong || ran_count < 1 || ran_count > 4 || ran[ran_count - 1] != 0;
        runs_seen.fetch_add(1);
      }
      if (wrong)
        note("wrong run\n");
      ended.store(true);
    });
    // Enough runs to meet the adds and drops in every state.
    while (runs_seen.load() < 200000 && !ended.load()) {
      add_hook(logged<1>);
      add_hook(logged<2>);
      drop_hook(logged<1>);
      add_hook(logged<3>);
      drop_hook(logged<2>);
      drop_hook(logged<3>);
    }
    stop.store(true);
    runner.join();
  });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.said, "returned\n");
}

}  // namespace

// Every hook dropped and one added again: the handler, set up once, is
// not set up over itself, so a fault runs the hooks once.
TEST(Hooks, AddedAfterAllWereDroppedTheyRunOnce)
{
  const ending e = in_child([] {
    drop_fatal_signal(hook);
    at_fatal_signal(numbered<1>);
    drop_fatal_signal(numbered<1>);
    at_fatal_signal(numbered<2>);
    bad_instruction();
  });
  EXPECT_EQ(e.status, 128 + SIGILL);
  EXPECT_EQ(e.said, "2\n");
}

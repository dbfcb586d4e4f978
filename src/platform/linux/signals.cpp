// One handler for the signals that end the program: whatever the platform
// changed (terminal modes, a sounding speaker, the reservation, the
// messages not yet written) is put back, then the signal ends the program
// as it would have. Job control gets the same care: the terminal is given
// back before a stop and taken again after it.

#include "platform/linux/signals.h"
#include "platform/shared.h"

#include <atomic>
#include <csignal>

namespace {

// Every signal that can be caught and whose default ends the process,
// except those the program ignores (SIGPIPE, SIGXFSZ: a failed write says
// more). The real-time signals are added at run time.
constexpr int fatal[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                         SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGIO,   SIGSTKFLT, SIGABRT,
                         SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP, SIGSYS};
constexpr int stops[] = {SIGTSTP, SIGTTIN, SIGTTOU};
void (*on_stop)() = nullptr;
void (*on_cont)() = nullptr;

// What each fatal signal did before ours: a sanitizer's handler gets the
// program's own faults after the hooks.
struct sigaction before[NSIG];

// Between hold_fatal and let_fatal: the first fatal signal that came,
// which ends the program once let through.
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t came = 0;

template <class Fn>
void each_fatal(Fn fn)
{
  for (int sig : fatal)
    fn(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    fn(sig);
}

// A fault of the program's own code, raised by the kernel at the
// instruction: it cannot wait, and a sanitizer may want to see it.
bool own_fault(int sig, const siginfo_t* info)
{
  const bool kind =
      sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS;
  return kind && info && info->si_code > 0;
}

void on_signal(int sig, siginfo_t* info, void* context)
{
  const bool fault = own_fault(sig, info);
  if (holding && !fault) {
    if (!came)
      came = sig;
    return;
  }
  run_hooks();
  // A sanitizer's handler reports the fault and ends the program itself.
  if (fault && (before[sig].sa_flags & SA_SIGINFO))
    before[sig].sa_sigaction(sig, info, context);
  // The default action, once this handler returns and the signal is let
  // through again: sent or raised by a fault, the same death (and core).
  signal(sig, SIG_DFL);
  raise(sig);
}

// A shell that started the program with a signal ignored (nohup, a
// background job) wants it ignored: never replace that.
void catch_unless_ignored(int sig, void (*handler)(int))
{
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
    return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// As catch_unless_ignored, keeping what was there before.
void catch_fatal(int sig)
{
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0 || (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN))
    return;
  before[sig] = old;
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  // On a sanitizer's own stack where it set one up: a stack that
  // overflowed still gets its hooks.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void on_stop_signal(int sig)
{
  if (on_stop)
    on_stop();
  // Stop for real: the default action, with this signal let through.
  signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  // Here again after SIGCONT.
  catch_unless_ignored(sig, on_stop_signal);
  if (on_cont)
    on_cont();
}

void on_cont_signal(int)
{
  if (on_cont)
    on_cont();
}

}  // namespace

void at_fatal_signal(void (*hook)())
{
  if (add_hook(hook))
    each_fatal(catch_fatal);
}

// The handler stays: it runs whatever hooks there are, none as well.
void drop_fatal_signal(void (*hook)()) { drop_hook(hook); }

void at_job_stop(void (*stop)(), void (*cont)())
{
  on_stop = stop;
  on_cont = cont;
  for (int sig : stops)
    catch_unless_ignored(sig, on_stop_signal);
  catch_unless_ignored(SIGCONT, on_cont_signal);
}

void hold_fatal()
{
  holding = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool fatal_waiting() { return came != 0; }

void let_fatal()
{
  std::atomic_signal_fence(std::memory_order_seq_cst);
  holding = 0;
  const int sig = came;
  // Delivered before raise returns, to the handler, which ends the program.
  if (sig)
    raise(sig);
}

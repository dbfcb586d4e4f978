// The speaker's front end and the sound card's bookkeeping, which every
// system shares, over made-up drivers, a made-up card and a made-up
// clock: nothing sounds, and no test waits for anything.

#include "platform/platform.h"
#include "present/present.h"
#include "sound/card.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long long ms = 1000000;  // in nanoseconds

// The clock: it moves only when slept on, or when a paced card plays.
long long clock_ns = 0;
long long overshoot = 0;  // how late each sleep wakes

// The card: what it was given and when.
struct take {
  long long at;
  std::size_t samples;
};
std::vector<take> writes;
std::vector<long long> drains;  // the clock at each drain
int closes = 0;
bool paced = false;                   // plays at its rate, as a real card does
std::size_t lasts = std::size_t(-1);  // samples it takes before it goes away
std::size_t taken = 0;
int report = -1;  // where the card says how it ended, at exit

bool card_write(const std::int16_t*, std::size_t n)
{
  if (taken + n > lasts)
    return false;
  writes.push_back({clock_ns, n});
  taken += n;
  if (paced)
    clock_ns += static_cast<long long>(n) * 1000 * ms / card::rate;
  return true;
}
void card_drain() { drains.push_back(clock_ns); }
void card_close()
{
  ++closes;
  if (report >= 0) {
    const std::string s =
        "drains " + std::to_string(drains.size()) + ", at " + std::to_string(clock_ns / ms) + " ms, closed";
    [[maybe_unused]] ssize_t r = write(report, s.data(), s.size());
  }
}
card tones({card_write, card_drain, card_close});

// The drivers, tried in this order: one that is never there, the card,
// and a spare that would do if the card were not there.
int absent_opens = 0, card_opens = 0, spare_opens = 0;
bool card_there = true, spare_there = true;
std::vector<unsigned> spare_calls;
std::vector<void (*)()> hooks;

void nothing(unsigned) {}
void hush() {}
void card_hush() {}
bool absent_open() { return ++absent_opens, false; }
bool card_open() { return ++card_opens, card_there; }
void card_tone(unsigned f) { tones.tone(f); }
void card_wait(unsigned t) { tones.wait(t); }
bool spare_open() { return ++spare_opens, spare_there; }
void spare_tone(unsigned f) { spare_calls.push_back(f); }

const speaker_driver absent = {absent_open, nothing, nothing, hush};
const speaker_driver card_driver = {card_open, card_tone, card_wait, card_hush};
const speaker_driver spare = {spare_open, spare_tone, nothing, hush};

std::size_t samples()
{
  std::size_t n = 0;
  for (const take& t : writes)
    n += t.samples;
  return n;
}

// The front end picks its driver once in a process: each case runs in a
// child of its own, which fails by its exit status.
void fresh(const std::function<void()>& body)
{
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  const int status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  EXPECT_EQ(status, 0) << "the case failed in its child, as said above";
}

}  // namespace

const speaker_driver* const speaker_drivers[] = {&absent, &card_driver, &spare, nullptr};

long long mono_ns() { return clock_ns; }
void sleep_until(long long ns)
{
  if (ns > clock_ns)
    clock_ns = ns + overshoot;
}
void at_fatal_signal(void (*hook)()) { hooks.push_back(hook); }

TEST(Front, TheSweepsFirstStepWaitsItsMillisecond)
{
  // The first step, 1 Hz, sounds nothing, but takes its millisecond like
  // every step after it, on every system: the tone starts at 1 ms.
  fresh([] {
    whistle();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().at, 1 * ms) << "the first step was not waited";
    EXPECT_EQ(clock_ns, 231 * ms) << "231 steps of 1 ms";
    EXPECT_GE(samples(), 230u * card::rate / 1000) << "230 ms of tone";
  });
}

TEST(Front, NothingBelowTheTimersLowestOpensADriver)
{
  fresh([] {
    sound(18);
    nosound();
    EXPECT_EQ(absent_opens + card_opens + spare_opens, 0);
    EXPECT_TRUE(hooks.empty());
    // A wait is the speaker's too.
    delay(1);
    EXPECT_EQ(card_opens, 1);
    EXPECT_EQ(clock_ns, 1 * ms);
  });
}

TEST(Front, PicksTheFirstDriverThatOpensOnce)
{
  fresh([] {
    beep();
    beep();
    EXPECT_EQ(absent_opens, 1);
    EXPECT_EQ(card_opens, 1);
    EXPECT_EQ(spare_opens, 0) << "a later driver was asked";
    EXPECT_TRUE(spare_calls.empty());
    EXPECT_EQ(drains.size(), 2u);
    EXPECT_EQ(hooks, (std::vector<void (*)()>{card_hush})) << "its hush, for a signal";
  });
  fresh([] {
    card_there = false;
    beep();
    EXPECT_EQ(card_opens, 1);
    EXPECT_EQ(spare_opens, 1);
    EXPECT_EQ(spare_calls, (std::vector<unsigned>{440, 0}));
    EXPECT_TRUE(writes.empty());
  });
}

TEST(Front, WithNoDriverTheSpeakerIsSilentAndTakesNoTime)
{
  fresh([] {
    card_there = spare_there = false;
    beep();
    whistle();
    beep();
    EXPECT_EQ(absent_opens + card_opens + spare_opens, 3) << "each asked once";
    EXPECT_EQ(clock_ns, 0);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(hooks.empty()) << "nothing to silence";
  });
}

TEST(Front, SilentWaitsKeepTheirDeadlines)
{
  // Each sleep wakes a little late; the next one makes up for it.
  fresh([] {
    overshoot = ms / 4;
    for (int i = 0; i < 100; ++i)
      delay(1);
    EXPECT_EQ(clock_ns, 100 * ms + ms / 4) << "short waits drifted";
    // After a long pause the steps count from then, not from before it.
    clock_ns += 50 * ms;
    delay(1);
    EXPECT_EQ(clock_ns, 151 * ms + 2 * (ms / 4));
  });
}

TEST(Card, AToneEndsHeardAndNotBeforeItsTime)
{
  struct {
    const char* what;
    bool paced;
    long long drained_at_ms;  // on the clock, after the warning tone
    long long ends_ms;        // or when the card was done, whichever is later
  } rows[] = {
      // A null or file plugin takes the samples as they come: the tone
      // still lasts its time.
      {.what = "a card that takes samples at once", .paced = false, .drained_at_ms = 0, .ends_ms = 500},
      // The fade out and the cone coming to rest are heard too: the card
      // is done after the tone's time.
      {.what = "a card that plays at its pace", .paced = true, .drained_at_ms = 500, .ends_ms = 500},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fresh([&] {
      paced = row.paced;
      beep();
      ASSERT_EQ(drains.size(), 1u);
      EXPECT_GE(drains[0], writes.back().at) << "drained before the last samples";
      EXPECT_GE(drains[0], row.drained_at_ms * ms);
      EXPECT_LT(drains[0], (row.drained_at_ms + 17) * ms);
      EXPECT_EQ(clock_ns, std::max(row.ends_ms * ms, drains[0])) << "back before the tone's time";
      // Half a second, plus the fade out and the cone coming to rest.
      EXPECT_GT(samples(), 500u * card::rate / 1000);
      EXPECT_LE(samples(), 517u * card::rate / 1000);
    });
  }
}

TEST(Card, AGoneCardLeavesSilenceThatKeepsTime)
{
  fresh([] {
    paced = true;
    lasts = 4800;  // 100 ms
    beep();
    EXPECT_EQ(samples(), 4096u) << "what it took in whole writes";
    EXPECT_TRUE(drains.empty()) << "nothing to drain on a card that is gone";
    const long long gone_at = clock_ns;
    whistle();
    EXPECT_EQ(samples(), 4096u);
    EXPECT_EQ(clock_ns - gone_at, 231 * ms) << "the sweep's steps, waited on the clock";
  });
}

TEST(Card, AToneStillSoundingAtExitIsPlayedOut)
{
  for (bool sounding : {true, false}) {
    SCOPED_TRACE(sounding ? "sounding" : "silent");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    report = fds[1];
    fresh([&] {
      sound(440);
      delay(10);
      if (!sounding)
        nosound();
    });
    close(fds[1]);
    report = -1;
    char buf[100] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "drains 1, at 10 ms, closed");
  }
}

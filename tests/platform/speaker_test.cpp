// The speaker: the synthesizer's samples for the warning tone and the sweep,
// and the PC speaker driver's events, against stand-ins for the devices.

#include "platform/platform.h"
#include "platform/speaker.h"
#include "platform/synth.h"
#include "present/present.h"
#include "support/pcm.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned rate = 48000;
constexpr double amplitude = synth::level * 32767.0;

// A sound card that records: samples, and where each tone change fell.
std::vector<std::int16_t> pcm;
std::vector<std::pair<std::size_t, unsigned>> changes;  // sample index, Hz asked (0: off)
timeline tl(rate, [](const std::int16_t* s, std::size_t n) { pcm.insert(pcm.end(), s, s + n); });

bool rec_open() { return true; }
void rec_tone(unsigned f)
{
  if (f || tl.playing())
    changes.push_back({pcm.size(), f});
  tl.tone(f);
}
void rec_wait(unsigned ms)
{
  if (!tl.wait(ms))
    pcm.insert(pcm.end(), ms * rate / 1000, 0);  // silence, so gaps show
}
void rec_hush() {}
const speaker_driver recorder = {rec_open, rec_tone, rec_wait, rec_hush};

void record()
{
  speaker_use(recorder);
  pcm.clear();
  changes.clear();
}

// The recorded tone's frequency over samples [from, to).
double frequency(std::size_t from, std::size_t to) { return ::frequency(pcm, rate, from, to); }

std::size_t last_sound()
{
  std::size_t i = pcm.size();
  while (i > 0 && pcm[i - 1] == 0)
    --i;
  return i;
}

const std::size_t ramp = static_cast<std::size_t>(synth::ramp_ms * rate / 1000) + 1;

} // namespace

TEST(Synth, BeepIsHalfASecondOfTheChipsTone)
{
  record();
  beep();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (std::pair<std::size_t, unsigned>{0, 440}));
  EXPECT_EQ(changes[1].first, 500u * rate / 1000) << "length by sample count";
  EXPECT_EQ(changes[1].second, 0u);
  EXPECT_NEAR(frequency(ramp, changes[1].first), chip_tone(440), chip_tone(440) * 0.005);
  EXPECT_NEAR(chip_tone(440), 440.126, 0.001);
  // Faded out, then silence.
  EXPECT_LE(last_sound(), changes[1].first + ramp);
  EXPECT_GT(last_sound(), changes[1].first);
}

TEST(Synth, WhistleStepsEveryMillisecondUpThenDown)
{
  record();
  whistle();
  // The 1 Hz step sounds nothing: the tone starts at 27 Hz after 1 ms.
  ASSERT_EQ(changes.size(), 230u + 1);
  const std::size_t ms = rate / 1000;
  EXPECT_EQ(changes[0], (std::pair<std::size_t, unsigned>{ms, 27}));
  for (std::size_t i = 1; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].first, changes[i - 1].first + ms) << "step " << i;
    if (i < 115) {
      EXPECT_EQ(changes[i].second, changes[i - 1].second + 26) << "step " << i;
    } else if (i > 115 && i < 230) {
      EXPECT_EQ(changes[i].second + 26, changes[i - 1].second) << "step " << i;
    }
  }
  EXPECT_EQ(changes[114].second, 2991u);
  EXPECT_EQ(changes[115].second, 3000u);
  EXPECT_EQ(changes[229].second, 36u);
  EXPECT_EQ(changes[230].second, 0u);

  // What is heard rises then falls: the gaps between rising zero crossings
  // over the top notes are shorter than over the low ones at both ends.
  const double low_start = frequency(changes[10].first, changes[40].first);
  const double top = frequency(changes[100].first, changes[130].first);
  const double low_end = frequency(changes[190].first, changes[220].first);
  EXPECT_GT(top, 4 * low_start);
  EXPECT_GT(top, 4 * low_end);
  EXPECT_LE(last_sound(), changes[230].first + ramp);
}

TEST(Synth, EveryStepSoundsTheChipsFrequency)
{
  std::vector<unsigned> asked = {440};
  for (unsigned f = 27; f < 3000; f += 26)
    asked.push_back(f);
  for (unsigned f = 3000; f > 26; f -= 26)
    asked.push_back(f);
  for (unsigned f : asked) {
    record();
    const unsigned ms = f < 200 ? 1000 : 200;
    sound(f);
    delay(ms);
    nosound();
    const double want = chip_tone(f);
    EXPECT_NEAR(frequency(ramp, ms * rate / 1000), want, want * 0.005) << f << " Hz";
  }
}

TEST(Synth, RetuningKeepsTheWaveWhole)
{
  record();
  beep();
  whistle();
  // A band-limited edge moves at most about one amplitude per sample; a
  // phase jump or a hard edge would move two.
  int worst = 0;
  for (std::size_t i = 1; i < pcm.size(); ++i)
    worst = std::max(worst, std::abs(pcm[i] - pcm[i - 1]));
  EXPECT_LT(worst, 1.6 * amplitude);
  EXPECT_GT(worst, 0.5 * amplitude);
  EXPECT_EQ(pcm.front(), 0);
  EXPECT_EQ(pcm.back(), 0);
}

TEST(Synth, EighteenHertzOrLessChangesNothing)
{
  record();
  sound(18);
  delay(10);
  EXPECT_TRUE(changes.empty()) << "a silent speaker stays silent";
  EXPECT_EQ(last_sound(), 0u);
  sound(440);
  delay(100);
  sound(1);
  sound(18);
  delay(100);
  nosound();
  ASSERT_EQ(changes.size(), 2u) << "a sounding tone goes on";
  EXPECT_NEAR(frequency(480 + ramp, 480 + 200 * rate / 1000), chip_tone(440), 1.0);
}

namespace {

std::vector<input_event> events(int fd)
{
  std::vector<input_event> v;
  input_event e;
  lseek(fd, 0, SEEK_SET);
  while (read(fd, &e, sizeof e) == sizeof e)
    v.push_back(e);
  return v;
}

std::vector<int> tones(const std::vector<input_event>& v)
{
  std::vector<int> t;
  for (const input_event& e : v) {
    EXPECT_EQ(e.type, EV_SND);
    EXPECT_EQ(e.code, SND_TONE);
    t.push_back(e.value);
  }
  return t;
}

} // namespace

TEST(PcSpeaker, BeepAndWhistleAsToneEvents)
{
  FILE* f = tmpfile();
  evdev_use(fileno(f));
  const auto start = std::chrono::steady_clock::now();
  beep();
  const auto beep_end = std::chrono::steady_clock::now();
  whistle();
  const auto end = std::chrono::steady_clock::now();
  std::vector<int> want = {440, 0};
  for (int hz = 27; hz < 3000; hz += 26)
    want.push_back(hz);
  for (int hz = 3000; hz > 26; hz -= 26)
    want.push_back(hz);
  want.push_back(0);
  EXPECT_EQ(tones(events(fileno(f))), want);
  // The tones take their time: the kernel only starts and stops the speaker.
  EXPECT_GE(beep_end - start, std::chrono::milliseconds(500));
  EXPECT_GE(end - start, std::chrono::milliseconds(500 + 231));
  fclose(f);
}

TEST(PcSpeaker, SignalSilencesTheSpeaker)
{
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    FILE* f = tmpfile();
    pid_t pid = fork();
    if (pid == 0) {
      evdev_use(fileno(f));
      sound(440);
      raise(sig);
      _exit(0);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << sig;
    EXPECT_EQ(tones(events(fileno(f))), (std::vector<int>{440, 0})) << sig;
    fclose(f);
  }
}

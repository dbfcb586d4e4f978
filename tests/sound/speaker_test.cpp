// The speaker: the timer chip's edges, the synthesizer's samples for the
// warning tone and the sweep, and the PC speaker driver's events, against
// stand-ins for the devices.

#include "platform/linux/speaker_drivers.h"
#include "present/present.h"
#include "sound/sound.h"
#include "sound/synth.h"
#include "support/pcm.h"

#include <chrono>
#include <cmath>
#include <complex>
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
// After the fade, the cone comes to rest in a dozen milliseconds or so.
const std::size_t settle = ramp + 15 * rate / 1000;

}  // namespace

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
  // Faded out, the cone at rest, then silence.
  EXPECT_LE(last_sound(), changes[1].first + settle);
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
  // over the top notes are shorter than over the low ones at both ends
  // (the first 20 ms are one held half-cycle, so the low start is counted
  // from there).
  const double low_start = frequency(changes[20].first, changes[40].first);
  const double top = frequency(changes[100].first, changes[130].first);
  const double low_end = frequency(changes[190].first, changes[220].first);
  EXPECT_GT(top, 2.5 * low_start);
  EXPECT_GT(top, 2.5 * low_end);
  EXPECT_LE(last_sound(), changes[230].first + settle);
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

TEST(Synth, NoClickFromStartToEnd)
{
  record();
  beep();
  whistle();
  // Through the cone an edge moves about half an amplitude per sample; a
  // hard start or stop of the tone would move more.
  int worst = 0;
  for (std::size_t i = 1; i < pcm.size(); ++i)
    worst = std::max(worst, std::abs(pcm[i] - pcm[i - 1]));
  EXPECT_LT(worst, 0.75 * amplitude);
  EXPECT_GT(worst, 0.25 * amplitude);
  EXPECT_EQ(pcm.front(), 0);
  EXPECT_EQ(pcm.back(), 0);
}

namespace {

// Samples per timer count.
constexpr double per_count = double(rate) / pit_hz;

// The edges of a timer that fall at or before count, passed in order.
std::vector<std::int64_t> edges_until(pit& t, std::int64_t count)
{
  std::vector<std::int64_t> v;
  while (t.running() && t.next_edge() <= count) {
    v.push_back(t.next_edge());
    t.flip();
  }
  return v;
}

// A divisor loaded into the synthesizer from silence, rendered for n samples.
std::vector<std::int16_t> rendered(unsigned divisor, std::size_t n)
{
  synth s{rate};
  s.load(divisor);
  std::vector<std::int16_t> out(n);
  s.render(out.data(), n);
  return out;
}

// The first sample from..., below zero: where the wave first falls.
std::size_t first_fall(const std::vector<std::int16_t>& s, std::size_t from = 0)
{
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] < 0)
      return i;
  return 0;
}

struct half_cycles {
  const char* what;
  unsigned divisor;
  std::int64_t first, second;  // counts of the first two edges
};
const half_cycles half_cycle_rows[] = {
    {.what = "odd: (n+1)/2 high, (n-1)/2 low", .divisor = 2711, .first = 1356, .second = 2711},
    {.what = "even: n/2 each", .divisor = 2712, .first = 1356, .second = 2712},
    {.what = "the sweep's 27 Hz", .divisor = divisor_for(27), .first = 22096, .second = 44191},
};

}  // namespace

TEST(Timer, HalfCyclesAtTheirExactCounts)
{
  for (const auto& row : half_cycle_rows) {
    SCOPED_TRACE(row.what);
    pit t;
    EXPECT_FALSE(t.running());
    t.load(row.divisor);
    EXPECT_TRUE(t.running());
    EXPECT_TRUE(t.high()) << "a tone starts high";
    EXPECT_EQ(t.next_edge(), row.first);
    t.flip();
    EXPECT_FALSE(t.high());
    EXPECT_EQ(t.next_edge(), row.second);
    t.flip();
    EXPECT_TRUE(t.high());
    EXPECT_EQ(t.next_edge(), row.first + row.second) << "the next period as the first";
  }
}

TEST(Synth, EachEdgeFallsOnItsSample)
{
  // The wave falls where the timer's first edge is, not a sample early,
  // and within the cone's few samples of delay after it.
  for (const auto& row : half_cycle_rows) {
    SCOPED_TRACE(row.what);
    const double edge_at = static_cast<double>(row.first) * per_count;
    const std::size_t fall = first_fall(rendered(row.divisor, static_cast<std::size_t>(edge_at) + 20));
    // The band-limited edge starts on the sample before it.
    EXPECT_GE(static_cast<double>(fall), edge_at - 1);
    EXPECT_LE(static_cast<double>(fall), edge_at + 4);
  }
}

TEST(Timer, RetuneWaitsForTheHalfCycleUnderWay)
{
  pit t;
  t.load(2711);
  t.load(1001);  // within the first half-cycle of 1356
  EXPECT_EQ(t.next_edge(), 1356) << "the first edge, as loaded before";
  // Then the new divisor: low for (1001-1)/2, high for (1001+1)/2.
  t.flip();
  EXPECT_EQ(t.next_edge(), 1356 + 500);
  t.flip();
  EXPECT_EQ(t.next_edge(), 1356 + 500 + 501);
  // Loaded again and again within one half-cycle: the last one counts.
  t.load(3000);
  t.load(5001);
  t.flip();
  EXPECT_EQ(t.next_edge(), 1356 + 500 + 501 + 2500);
}

TEST(Timer, DivisorHeldToWhatTheCounterHolds)
{
  struct {
    const char* what;
    unsigned divisor;
    unsigned count;              // what the chip takes
    std::int64_t first, second;  // counts of the first two edges
  } rows[] = {
      {.what = "0, above 1193181 Hz: the shortest", .divisor = 0, .count = 1, .first = 1, .second = 1},
      {.what = "1: high 1, low 0", .divisor = 1, .count = 1, .first = 1, .second = 1},
      {.what = "the longest", .divisor = 65535, .count = 65535, .first = 32768, .second = 65535},
      {.what = "18 Hz: does not fit",
       .divisor = divisor_for(18),
       .count = 65535,
       .first = 32768,
       .second = 65535},
      {.what = "far beyond", .divisor = 4000000000u, .count = 65535, .first = 32768, .second = 65535},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(pit_count(row.divisor), row.count);
    pit t;
    t.load(row.divisor);
    EXPECT_EQ(t.next_edge(), row.first);
    t.flip();
    EXPECT_EQ(t.next_edge(), row.second);
    // Loaded while the timer runs, the same: a period of the count.
    pit r;
    r.load(2711);
    r.load(row.divisor);
    r.flip();
    r.flip();
    EXPECT_EQ(r.next_edge(), 1356 + std::int64_t{row.count});
  }
  // The lowest frequency the timer plays is the lowest whose divisor fits.
  EXPECT_EQ(pit_lowest_hz, 19u);
  EXPECT_EQ(divisor_for(19), 62799u);
  EXPECT_EQ(chip_tone(18), pit_hz / 65535.0) << "the chip's tone, from the count it takes";
}

TEST(Timer, NoDriftOverTheWarningTone)
{
  // 24000 samples are 596590.5 counts: 220 whole periods of 2711, and the
  // next edge (count 597776) falls outside.
  pit t;
  t.load(divisor_for(440));
  const std::vector<std::int64_t> edges = edges_until(t, 596590);
  EXPECT_EQ(edges.size(), 440u);
  EXPECT_EQ(edges.back(), 220 * 2711);
  EXPECT_EQ(t.next_edge(), 597776);
  // The rendered wave agrees: its last falling zero crossing lies within a
  // few samples (the cone's delay) after the last edge from high to low.
  const std::vector<std::int16_t> out = rendered(divisor_for(440), 24000);
  std::size_t last_fall = 0;
  for (std::size_t i = 1; i < out.size(); ++i)
    if (out[i - 1] >= 0 && out[i] < 0)
      last_fall = i;
  const double edge_at = (219 * 2711 + 1356) * per_count;
  EXPECT_GE(static_cast<double>(last_fall), edge_at);
  EXPECT_LE(static_cast<double>(last_fall), edge_at + 4);
}

TEST(Timer, SweepHoldsItsFirstHalfCycle)
{
  record();
  whistle();
  // 27 Hz starts at 1 ms and holds its first half-cycle of 22096 counts
  // (18.52 ms) while the steps after it are written: the speaker pushes
  // one way all that time.
  const double start = 48, first_edge = start + 22096 * per_count;
  const std::size_t fall = first_fall(pcm, 48);
  // The band-limited edge starts on the sample before it.
  EXPECT_GE(static_cast<double>(fall), first_edge - 1);
  EXPECT_LE(static_cast<double>(fall), first_edge + 4);

  // Then each half-cycle takes the divisor written last before it began:
  // the sweep's writes, one a millisecond, into the chip alone.
  pit t;
  t.load(divisor_for(27));
  std::vector<std::int64_t> edges;
  for (unsigned f = 53, ms = 1; edges.size() < 3; f += 26, ++ms) {
    for (std::int64_t e : edges_until(t, std::int64_t{ms} * pit_hz / 1000))
      edges.push_back(e);
    t.load(divisor_for(f));
  }
  // 495 Hz (written at 19 ms) low for 1205 counts, 521 Hz (20 ms) high for 1145.
  EXPECT_EQ(edges, (std::vector<std::int64_t>{22096, 22096 + 1205, 22096 + 1205 + 1145}));
}

namespace {

// Energy per frequency band of s, through a Hann window and an FFT.
struct spectrum {
  std::vector<double> power;  // per bin
  double bin_hz;
  explicit spectrum(const std::vector<std::int16_t>& s)
  {
    std::size_t n = 1;
    while (n < s.size())
      n *= 2;
    std::vector<std::complex<double>> x(n);
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < s.size(); ++i)
      x[i] =
          s[i] * (0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(s.size() - 1)));
    for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t bit = n >> 1;
      for (; j & bit; bit >>= 1)
        j ^= bit;
      j ^= bit;
      if (i < j)
        std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
      const std::complex<double> w = std::polar(1.0, -2 * pi / static_cast<double>(len));
      for (std::size_t i = 0; i < n; i += len) {
        std::complex<double> wk = 1;
        for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
          const auto a = x[i + k], b = x[i + k + len / 2] * wk;
          x[i + k] = a + b;
          x[i + k + len / 2] = a - b;
        }
      }
    }
    for (std::size_t i = 0; i <= n / 2; ++i)
      power.push_back(std::norm(x[i]));
    bin_hz = double(rate) / static_cast<double>(n);
  }
  // The energy in [lo, hi) Hz against all of it, in dB.
  double share_db(double lo, double hi) const
  {
    double part = 0, all = 0;
    for (std::size_t i = 0; i < power.size(); ++i) {
      all += power[i];
      if (static_cast<double>(i) * bin_hz >= lo && static_cast<double>(i) * bin_hz < hi)
        part += power[i];
    }
    return 10 * std::log10(part / all);
  }
};

}  // namespace

TEST(Cone, PassesNeitherTheLowestNorTheHighest)
{
  record();
  beep();
  const spectrum w(pcm);
  EXPECT_LT(w.share_db(8000, rate), -30) << "above 8 kHz";
  EXPECT_LT(w.share_db(0, 60), -80) << "below 60 Hz";
  EXPECT_GT(w.share_db(400, 480), -1.5) << "the tone itself";
  // No offset either: a held level (the sweep's first half-cycle) decays,
  // and the whole sweep averages out.
  record();
  whistle();
  double sum = 0, squares = 0;
  for (std::int16_t v : pcm) {
    sum += v;
    squares += double(v) * v;
  }
  const double n = static_cast<double>(pcm.size());
  EXPECT_LT(std::abs(sum / n), 0.01 * std::sqrt(squares / n));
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

}  // namespace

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

// The built program's tones as a sound card receives them: ALSA's default
// device is pointed, for the test only, at its file plugin, which writes
// what was played to a WAV file.

#include "support/pcm.h"
#include "support/run.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string prog = TALVEN_BIN;

// The played tone's frequency over samples [from, to).
double frequency(const wav& w, std::size_t from, std::size_t to)
{
  return ::frequency(w.samples, w.rate, from, to);
}

struct sound_card {
  temp_dir d;
  std::string conf = d / "asound.conf";
  std::string out = d / "played.wav";
  sound_card() { spill(conf, file_plugin_conf(out)); }
  run_result run_in(const temp_dir& where, const std::vector<std::string>& args)
  {
    run_opts o;
    o.env = {"ALSA_CONFIG_PATH=" + conf};
    return run(prog, args, where.path, o);
  }
};

}  // namespace

TEST(SoundCard, ErrorSoundsHalfASecondAt440Hz)
{
  sound_card card;
  temp_dir d;
  const auto start = std::chrono::steady_clock::now();
  const run_result r = card.run_in(d, {"ABCDEFGHI.EXT"});
  // The file plugin takes samples as fast as they come: the tone still
  // lasts its time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  const wav w = read_wav(slurp(card.out));
  ASSERT_EQ(w.rate, 48000u);
  ASSERT_EQ(w.channels, 1u);
  ASSERT_EQ(w.bits, 16u);
  // Half a second, plus the fade-out and the cone coming to rest.
  EXPECT_GE(w.samples.size(), 24000u);
  EXPECT_LE(w.samples.size(), 24000u + 17 * 48);
  EXPECT_NEAR(frequency(w, 100, 23900), 1193181.0 / (1193181 / 440), 440 * 0.005);
  EXPECT_EQ(w.samples.front(), 0);
  EXPECT_EQ(w.samples.back(), 0);
}

TEST(SoundCard, CompletionSweepsUpAndDown)
{
  sound_card card;
  temp_dir d;
  spill(d / "MYFILE.001", std::string(5000, 'x'));
  const auto start = std::chrono::steady_clock::now();
  const run_result r = card.run_in(d, {"MYFILE.EXT"});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(230));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const wav w = read_wav(slurp(card.out));
  ASSERT_EQ(w.rate, 48000u);
  // 230 steps of 1 ms from 27 Hz: the first, 1 Hz, sounds nothing.
  EXPECT_GE(w.samples.size(), 230u * 48);
  EXPECT_LE(w.samples.size(), 230u * 48 + 17 * 48);
  const std::size_t ms = 48;
  const double low_start = frequency(w, 10 * ms, 40 * ms);
  const double top = frequency(w, 100 * ms, 130 * ms);
  const double low_end = frequency(w, 190 * ms, 220 * ms);
  EXPECT_GT(top, 2000);
  EXPECT_LT(low_start, 1000);
  EXPECT_LT(low_end, 1000);
  EXPECT_EQ(w.samples.front(), 0);
  EXPECT_EQ(w.samples.back(), 0);
}

TEST(SoundCard, NoDeviceMeansSilenceAndNoWait)
{
  temp_dir d;
  spill(d / "asound.conf", "pcm.!default { type hw card 7 }\n");
  spill(d / "MYFILE.001", std::string(10240, 'x'));
  run_opts o;
  o.env = {"ALSA_CONFIG_PATH=" + (d / "asound.conf")};
  // Absent successor: the warning tone and the sweep both. A tone waited
  // for is a sleep; counted, not timed, so a loaded machine cannot fail it.
  const std::string log = d / "sleeps.log";
  o.wrap = {"strace", "-f", "-o", log, "-e", "trace=clock_nanosleep,nanosleep", "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "") << "nothing from the audio library";
  EXPECT_NE(r.out.find("Talvenning completed.\n"), std::string::npos);
  const std::string trace = slurp(log);
  ASSERT_NE(trace.find("+++ exited with 0 +++"), std::string::npos) << "strace saw no end:\n" << trace;
  EXPECT_EQ(trace.find("sleep("), std::string::npos) << "a tone was waited for:\n" << trace;
}

TEST(SoundCard, WithoutSoundTheWarningRingsTheTerminalBell)
{
  // The quiet room has no sound card, and no sound server to reach.
  temp_dir d;
  spill(d / "MYFILE.001", std::string(5000, 'x'));
  {
    pty_run p(prog, {"ABCDEFGHI.EXT"}, d.path);
    EXPECT_EQ(p.wait(), 1);
    p.shows("\a", 200);
    EXPECT_NE(p.screen.find("INVALID FILE NAME\r\n\a"), std::string::npos) << p.screen;
  }
  {
    pty_run p(prog, {"MYFILE.EXT"}, d.path);
    EXPECT_EQ(p.wait(), 0);
    p.shows("\a", 200);
    EXPECT_EQ(p.screen.find('\a'), std::string::npos) << "the sweep rings no bell";
  }
}

TEST(SoundCard, AServerWithoutSoundNeverLoadsTheAudioLibrary)
{
  // The quiet room hides the cards and the servers' sockets, not this.
  if (exists("/etc/asound.conf"))
    GTEST_SKIP() << "this machine has a sound configuration: /etc/asound.conf";
  temp_dir d;
  spill(d / "MYFILE.001", std::string(10240, 'x'));
  run_opts o;
  o.env = {"HOME=" + d.path};
  o.wrap = {"strace", "-f", "-o", d / "trace", "-e", "trace=openat", "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 0);
  ASSERT_NE(slurp(d / "trace").find("MYFILE.EXT"), std::string::npos) << "nothing traced";
  EXPECT_EQ(slurp(d / "trace").find("libasound"), std::string::npos)
      << "the warning tone and the sweep tried a sound card that cannot be there";
}

// Whatever this machine has, the programs that tests run reach no sound:
// a mount namespace of their own, with nothing where devices and sound
// servers' sockets would be.
TEST(QuietRoom, NoSpeakerNoCardNoServer)
{
  temp_dir d;
  const run_result r = run("sh",
                           {"-c", "readlink /proc/self/ns/mnt; find /dev/input /dev/snd "
                                  "/run/user -mindepth 1 2>/dev/null; echo \"home=$HOME\""},
                           d.path);
  char self[64] = {};
  ASSERT_GT(readlink("/proc/self/ns/mnt", self, sizeof self - 1), 0);
  if (package_build() && r.out.find(self) != std::string::npos)
    GTEST_SKIP() << "needs root or user namespaces, which a package build may lack";
  EXPECT_EQ(r.out.find(self), std::string::npos) << "the same mount namespace as the test";
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "home=/nonexistent\n");
}

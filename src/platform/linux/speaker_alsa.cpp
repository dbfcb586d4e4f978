// The sound card, through ALSA (its "default" device also reaches PipeWire
// and PulseAudio), playing the PC speaker's tone as the synthesizer makes
// it. The library is loaded when first needed: without it, or without a
// device, the program is silent and says nothing.

#include "platform/linux/speaker_drivers.h"
#include "sound/card.h"

#include <alsa/asoundlib.h>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned latency_us = 20000;

struct {
  decltype(&snd_pcm_open) open;
  decltype(&snd_pcm_set_params) set_params;
  decltype(&snd_pcm_nonblock) nonblock;
  decltype(&snd_pcm_writei) writei;
  decltype(&snd_pcm_recover) recover;
  decltype(&snd_pcm_prepare) prepare;
  decltype(&snd_pcm_drain) drain;
  decltype(&snd_pcm_close) close;
  decltype(&snd_lib_error_set_handler) error_handler;
} lib;

snd_pcm_t* pcm = nullptr;

// ALSA's own diagnostics never reach the user's screen.
void quiet(const char*, int, const char*, int, const char*, ...) {}

bool play(const std::int16_t* s, std::size_t n)
{
  while (n > 0) {
    snd_pcm_sframes_t w = lib.writei(pcm, s, n);
    if (w < 0 && lib.recover(pcm, static_cast<int>(w), 1) == 0)
      continue;
    if (w < 0) {
      // The device went away.
      lib.close(pcm);
      pcm = nullptr;
      return false;
    }
    s += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// After a drain the device takes nothing until prepared again.
void drain()
{
  lib.drain(pcm);
  lib.prepare(pcm);
}

void shut()
{
  if (pcm) {
    lib.close(pcm);
    pcm = nullptr;
  }
}

card tones({play, drain, shut});

template <class F>
bool load(void* so, F& f, const char* name)
{
  f = reinterpret_cast<F>(dlsym(so, name));
  return f != nullptr;
}

// ALSA looks for every possible card before it can say there is none,
// which a join of many small pieces would feel. Ask first whether it could
// reach anything: a card, a sound server of this user's, or a
// configuration of the user's or the system's own (ALSA's own places).
bool could_sound()
{
  struct stat st;
  auto there = [&](const std::string& path) { return stat(path.c_str(), &st) == 0; };
  if (there("/dev/snd") || there("/etc/asound.conf") || std::getenv("ALSA_CONFIG_PATH"))
    return true;
  const std::string run = "/run/user/" + std::to_string(getuid());
  if (there(run + "/pulse/native") || there(run + "/pipewire-0"))
    return true;
  const char* home = std::getenv("HOME");
  return home && there(std::string(home) + "/.asoundrc");
}

bool alsa_open()
{
  if (!could_sound())
    return false;
  void* so = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!so)
    return false;
  if (!(load(so, lib.open, "snd_pcm_open") && load(so, lib.set_params, "snd_pcm_set_params") &&
        load(so, lib.nonblock, "snd_pcm_nonblock") && load(so, lib.writei, "snd_pcm_writei") &&
        load(so, lib.recover, "snd_pcm_recover") && load(so, lib.prepare, "snd_pcm_prepare") &&
        load(so, lib.drain, "snd_pcm_drain") && load(so, lib.close, "snd_pcm_close") &&
        load(so, lib.error_handler, "snd_lib_error_set_handler")))
    return false;
  lib.error_handler(quiet);
  // Not blocking on open: a busy device means silence, not a hang.
  if (lib.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm = nullptr;
    return false;
  }
  if (lib.nonblock(pcm, 0) < 0 || lib.set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                                 card::rate, 1, latency_us) < 0) {
    lib.close(pcm);
    pcm = nullptr;
    return false;
  }
  return true;
}

void alsa_tone(unsigned f) { tones.tone(f); }
void alsa_wait(unsigned ms) { tones.wait(ms); }

// The card stops when the process goes; nothing safe to do here.
void alsa_hush() {}

}  // namespace

const speaker_driver alsa_driver = {alsa_open, alsa_tone, alsa_wait, alsa_hush};

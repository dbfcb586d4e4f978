// sound, nosound and delay through the sound card (waveOut), playing the
// PC speaker as the synthesizer makes it, with the same timeline as the
// Linux build: PIT-exact frequencies, timed by sample count, each tone
// blocking for its whole length. Without a device: silence, and no wait.

#include "platform/platform.h"
#include "platform/synth.h"

#include <list>
#include <vector>
#include <windows.h>
#include <mmsystem.h>

namespace {

constexpr unsigned rate = 48000;
constexpr unsigned lowest_hz = 19;  // the speaker sounds nothing lower

HWAVEOUT dev = nullptr;
bool tried = false;
long long tone_end = 0;  // when the sounding tone is due to end, in ms

struct chunk {
  WAVEHDR hdr{};
  std::vector<std::int16_t> samples;
};
std::list<chunk> queued;

// Give back what the device has played.
void reap()
{
  while (!queued.empty() && (queued.front().hdr.dwFlags & WHDR_DONE)) {
    waveOutUnprepareHeader(dev, &queued.front().hdr, sizeof(WAVEHDR));
    queued.pop_front();
  }
}

void play(const std::int16_t* s, std::size_t n)
{
  if (!dev)
    return;
  reap();
  queued.emplace_back();
  chunk& c = queued.back();
  c.samples.assign(s, s + n);
  c.hdr.lpData = reinterpret_cast<LPSTR>(c.samples.data());
  c.hdr.dwBufferLength = static_cast<DWORD>(n * sizeof(std::int16_t));
  if (waveOutPrepareHeader(dev, &c.hdr, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
      waveOutWrite(dev, &c.hdr, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    queued.pop_back();
  }
}

timeline tl(rate, play);

void hush()
{
  if (dev)
    waveOutReset(dev);
}

bool open_device()
{
  if (tried)
    return dev != nullptr;
  tried = true;
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = rate * 2;
  if (waveOutOpen(&dev, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    dev = nullptr;
    return false;
  }
  at_fatal_signal(hush);
  return true;
}

void sleep_until(long long ms)
{
  for (long long now = now_ms(); now < ms; now = now_ms())
    Sleep(static_cast<DWORD>(ms - now));
}

// What was queued is played out before the program is gone.
struct closer {
  ~closer()
  {
    if (dev) {
      nosound();
      waveOutClose(dev);
      dev = nullptr;
    }
  }
} at_exit;

} // namespace

void sound(unsigned f)
{
  if (f < lowest_hz || !open_device())
    return;
  if (!tl.playing())
    tone_end = now_ms();
  tl.tone(f);
}

void nosound()
{
  if (!tl.playing())
    return;
  tl.tone(0);
  // Back from a tone only when all of it has been heard, and not before
  // its time.
  while (reap(), !queued.empty())
    Sleep(1);
  sleep_until(tone_end);
}

void delay(unsigned ms)
{
  if (!dev)
    return;  // no device: silence takes no time
  if (tl.wait(ms)) {
    tone_end += ms;
    return;
  }
  Sleep(ms);
}

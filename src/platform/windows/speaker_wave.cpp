// The sound card through waveOut, playing the PC speaker's tone as the
// synthesizer makes it. Without a device the speaker is silent.

#include "sound/card.h"
#include "platform/windows/speaker_drivers.h"

#include <list>
#include <vector>
#include <windows.h>
#include <mmsystem.h>

namespace {

HWAVEOUT dev = nullptr;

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

// A chunk the device will not take is left out; the device stays.
bool play(const std::int16_t* s, std::size_t n)
{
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
  return true;
}

void drain()
{
  while (reap(), !queued.empty())
    Sleep(1);
}

void shut()
{
  if (dev) {
    waveOutClose(dev);
    dev = nullptr;
  }
}

card tones({play, drain, shut});

bool wave_open()
{
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = card::rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = card::rate * 2;
  if (waveOutOpen(&dev, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    dev = nullptr;
    return false;
  }
  return true;
}

void wave_tone(unsigned f) { tones.tone(f); }
void wave_wait(unsigned ms) { tones.wait(ms); }

// From the console handler: what is queued stops at once.
void wave_hush()
{
  if (dev)
    waveOutReset(dev);
}

}  // namespace

const speaker_driver wave_driver = {wave_open, wave_tone, wave_wait, wave_hush};

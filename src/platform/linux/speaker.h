#pragma once
// Inside the platform: the speaker drivers behind sound, nosound and delay.

// One way to make the tones. open says whether it works here; tone takes
// the frequency asked for (0: off); wait lets ms go by with the speaker as
// it is; hush, from a signal handler, silences it at once.
struct speaker_driver {
  bool (*open)();
  void (*tone)(unsigned f);
  void (*wait)(unsigned ms);
  void (*hush)();
};

extern const speaker_driver evdev_driver;  // the PC speaker itself
extern const speaker_driver alsa_driver;   // the sound card, synthesized
extern const speaker_driver bell_driver;   // the terminal bell, or nothing

// Sleep until ms after the previous deadline, on the monotonic clock; a
// run of short waits does not drift.
void sleep_ms(unsigned ms);
// The monotonic clock in nanoseconds, and a sleep until a time on it.
long long mono_ns();
void sleep_until(long long ns);

// For tests: the PC speaker driver writes its events to fd.
void evdev_use(int fd);
// For tests: pick this driver instead of looking for one.
void speaker_use(const speaker_driver& d);

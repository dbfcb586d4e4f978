#pragma once
// The PC speaker as a sound card plays it: a band-limited square wave on a
// timeline counted in samples, so every retune lands on its sample.

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr unsigned pit_hz = 1193181;

// The tone the timer chip really makes when asked for f Hz: it can only
// divide its clock by a whole number.
double chip_tone(unsigned f);

class synth {
public:
  static constexpr double level = 0.25;   // of full scale: moderate
  static constexpr double ramp_ms = 1.5;  // fade in and out: no click

  explicit synth(unsigned rate);
  // Start, retune (phase goes on) or, with 0, fade out the tone.
  void tone(double hz);
  void render(std::int16_t* out, std::size_t n);
  // Off and faded out.
  bool silent() const { return freq_ == 0; }

private:
  double rate_;
  double step_;  // gain change per sample while fading
  double phase_ = 0, freq_ = 0, gain_ = 0, target_ = 0;
};

// Speaker calls turned into samples for a sink. While a tone sounds,
// every call lands on its sample: time is counted in samples from the
// tone's start, so many short waits add up to exactly their sum.
class timeline {
public:
  using sink = std::function<void(const std::int16_t*, std::size_t)>;
  timeline(unsigned rate, sink out) : rate_(rate), synth_(rate), out_(std::move(out)) {}
  // The speaker asked for f Hz, or off (0): from the next sample on.
  // Going off fades out and renders what is left of the tone.
  void tone(unsigned f);
  // ms more of the tone; false, and nothing rendered, when none sounds.
  bool wait(unsigned ms);
  bool playing() const { return playing_; }

private:
  void emit(std::size_t n);
  unsigned rate_;
  synth synth_;
  sink out_;
  bool playing_ = false;
  long long ms_ = 0, samples_ = 0;
};

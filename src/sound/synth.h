#pragma once
// The PC speaker as a sound card plays it, in three parts: the timer chip
// (pit.h) says where each edge falls, the renderer puts every edge at its
// exact place on the sample timeline, band-limited so that nothing
// aliases, and the cone filters what the renderer makes.

#include "sound/pit.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The paper cone: it passes neither the lowest nor the highest
// frequencies. A first-order high-pass at 120 Hz lets a held level (the
// sweep's first 18 ms) die away as the cone does, without the ringing of
// a second-order one, which would cross zero by itself. A second-order
// (Butterworth) low-pass at 4 kHz puts the warning tone's energy above
// 8 kHz 38 dB below its whole (a first-order one: under 27 dB); 4 kHz,
// the low end of what real speakers and their emulations show, because
// it still sounds bright and takes the hiss off the sweep's top notes.
class cone {
public:
  static constexpr double low_hz = 120;
  static constexpr double high_hz = 4000;
  explicit cone(unsigned rate);
  // The cone's position for the next sample of what drives it.
  double pass(double x);
  // Moving less than by within a sample, either way.
  bool at_rest(double by) const { return abs_of(y_) < by && abs_of(hp_) < by && abs_of(lp1_) < by; }

private:
  static double abs_of(double v) { return v < 0 ? -v : v; }
  // High-pass, then a biquad low-pass.
  double hp_a_, hp_ = 0, hp_x_ = 0;
  double b0_, b1_, b2_, a1_, a2_, lp1_ = 0, lp2_ = 0, y_ = 0;
};

class synth {
public:
  static constexpr double level = 0.25;   // of full scale: moderate
  static constexpr double ramp_ms = 1.5;  // fade in and out: no click

  explicit synth(unsigned rate);
  // Load a divisor into the timer, as sound() does, and fade in if fading
  // or faded out.
  void load(unsigned divisor);
  // Fade out at once; the timer stops once the tone is faded out.
  void off();
  void render(std::int16_t* out, std::size_t n);
  // Off, faded out, and the cone at rest.
  bool silent() const { return !timer_.running() && cone_.at_rest(rest); }

private:
  static constexpr double rest = 0.25 / (level * 32767.0);  // a quarter of the last bit

  double rate_;
  double step_;  // gain change per sample while fading
  pit timer_;
  cone cone_;
  double carry_ = 0;    // band-limiting owed to the next sample
  std::int64_t k_ = 0;  // samples since the tone's start
  double gain_ = 0, target_ = 0;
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

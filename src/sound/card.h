#pragma once
// Inside the sound: the speaker on a sound card, for every card's driver
// (card.cpp).

#include "sound/speaker.h"
#include "sound/synth.h"

#include <cstddef>
#include <cstdint>

// What a sound card's driver supplies to play the speaker's tones.
struct card_device {
  // Play n samples, at the card's pace; false once the card is gone
  // (silence from then on: the join goes on).
  bool (*write)(const std::int16_t* s, std::size_t n);
  // Back once all that was written has been heard, the card ready for the
  // next tone.
  void (*drain)();
  // At exit, once the last tone is played out.
  void (*close)();
};

// The speaker on a sound card (card.cpp), the same for every card: the
// synthesizer's samples, paced by the card while a tone sounds and by the
// clock while none does. A card that does not pace its writes (a null or
// file plugin) still makes no tone shorter than asked.
class card {
public:
  static constexpr unsigned rate = 48000;
  explicit card(const card_device& d)
      : dev_(d), tl_(rate, [this](const std::int16_t* s, std::size_t n) { play(s, n); })
  {
  }
  // What was queued is played out before the program is gone.
  ~card();
  card(const card&) = delete;
  card& operator=(const card&) = delete;
  void tone(unsigned f);
  void wait(unsigned ms);

private:
  void play(const std::int16_t* s, std::size_t n);
  card_device dev_;
  bool gone_ = false;
  long long tone_end_ = 0;  // when the tone that sounds is due to end
  timeline tl_;
};

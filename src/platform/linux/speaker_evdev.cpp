// The PC speaker itself, through the kernel's pcspkr input device: the
// kernel loads the timer chip with the divisor for the Hz we send.

#include "platform/linux/speaker_drivers.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

namespace {

constexpr const char* device = "/dev/input/by-path/platform-pcspkr-event-spkr";
int fd = -1;

void send(unsigned hz)
{
  input_event e{};
  e.type = EV_SND;
  e.code = SND_TONE;
  e.value = static_cast<int>(hz);
  // Nothing to do if the speaker will not listen: the join goes on.
  [[maybe_unused]] ssize_t r = write(fd, &e, sizeof e);
}

bool evdev_open()
{
  if (fd < 0)
    fd = open(device, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  return fd >= 0;
}

void evdev_tone(unsigned f) { send(f); }
void evdev_wait(unsigned ms) { sleep_ms(ms); }

// The speaker keeps sounding after the process is gone unless told.
void evdev_hush()
{
  if (fd >= 0)
    send(0);
}

}  // namespace

const speaker_driver evdev_driver = {evdev_open, evdev_tone, evdev_wait, evdev_hush};

void evdev_use(int f)
{
  fd = f;
  speaker_use(evdev_driver);
}

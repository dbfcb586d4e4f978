// How far a long piece has got, after its open "Reading" text: shown on
// a terminal once the piece has taken half a second, a few times a second
// at most, and erased before the piece's closing line, so the finished
// screen is the same as without it.

#include "cli/progress.h"

#include <cstdio>
#include <string>

namespace {

constexpr long long first_ms = 500;
constexpr long long every_ms = 250;

}  // namespace

// Back over it, blank it, and back again: no escape sequence, so any
// console shows it right.
void take_back_figure(int& shown)
{
  if (shown > 0) {
    const std::string back(static_cast<std::size_t>(shown), '\b');
    out("%s%s%s", back.c_str(), std::string(back.size(), ' ').c_str(), back.c_str());
  }
  shown = 0;
}

void show_figure(int& shown, const std::string& text)
{
  take_back_figure(shown);
  const int room = con_room();
  if (room >= 0 && text.size() >= static_cast<std::size_t>(room))
    return;
  out("%s", text.c_str());
  shown = static_cast<int>(text.size());
}

void progress_start(meter& m, const file_id& piece)
{
  m.done = 0;
  m.shown = 0;
  // A FIFO, or a pseudo file that says it is empty: bytes, not a share.
  m.size = piece.regular && piece.size > 0 ? piece.size : -1;
  m.next_at = con_is_terminal() ? now_ms() + first_ms : meter::never;
}

void progress(meter& m, long long bytes)
{
  m.done += bytes;
  if (m.next_at == meter::never)
    return;
  const long long now = now_ms();
  if (now < m.next_at)
    return;
  m.next_at = now + every_ms;
  char text[32];
  const double k = 1024.0;
  const long long done = m.done, size = m.size;
  if (size > 0)
    std::snprintf(
        text, sizeof text, "%d%%",
        done >= size ? 100 : static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(size)));
  else if (done < 1024 * 1024)
    std::snprintf(text, sizeof text, "%lldK", done / 1024);
  else if (done < 1024LL * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1fM", static_cast<double>(done) / (k * k));
  else
    std::snprintf(text, sizeof text, "%.2fG", static_cast<double>(done) / (k * k * k));
  show_figure(m.shown, text);
}

void progress_end(meter& m)
{
  take_back_figure(m.shown);
  m.next_at = meter::never;
}

void check_start(check_meter& m, const std::string& what, long long total)
{
  m.what = what;
  m.total = total;
  m.shown = 0;
  m.next_at = con_is_terminal() ? now_ms() + first_ms : check_meter::never;
}

void check_at(check_meter& m, long long done)
{
  if (m.next_at == check_meter::never || now_ms() < m.next_at)
    return;
  m.next_at = now_ms() + every_ms;
  const int share = m.total <= 0 || done >= m.total
                        ? 100
                        : static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(m.total));
  show_figure(m.shown, m.what + "       " + std::to_string(share) + "%");
}

void check_end(check_meter& m)
{
  take_back_figure(m.shown);
  m.next_at = check_meter::never;
}

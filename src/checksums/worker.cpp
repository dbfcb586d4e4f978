// The sums over bytes, and the whole's worker beside the join.

#include "checksums/worker.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::size_t read_size = 1 << 20;
// Bytes wait in memory only so far ahead of the sums.
constexpr std::size_t bytes_ahead = 64u << 20;

// Is the piece still what id says: the same file, of its size, unchanged
// since (a write moves its change time)?
bool unchanged(const file_id& now, const file_id& id)
{
  return now.regular && now.same(id) && now.size == id.size && now.changed == id.changed;
}

}  // namespace

digest_set::digest_set(const std::vector<expected_sum>& checks)
{
  for (const expected_sum& c : checks)
    if (!of.count(c.kind))
      of[c.kind] = std::make_unique<digest>(c.kind);
}

void digest_set::add(const char* buf, std::size_t n)
{
  for (auto& [k, d] : of)
    d->add(buf, n);
}

const expected_sum* digest_set::unmet(const std::vector<expected_sum>& checks)
{
  for (auto& [k, d] : of)
    if (!hex.count(k))
      hex[k] = d->hex();
  for (const expected_sum& c : checks)
    if (hex[c.kind] != c.hex)
      return &c;
  return nullptr;
}

report read_into(disk& d, const std::string& name, const file_id& id, long long n, digest_set& sums,
                 const std::function<bool(long long)>& step)
{
  std::unique_ptr<disk_file> f;
  if (d.open_read(name, f) != open_result::ok)
    return failed_call(outcome::not_read, name, name, d.cause());
  if (!unchanged(f->id, id))
    return {outcome::changed, name};
  std::vector<char> buf(read_size);
  long long done = 0;
  while (n < 0 || done < n) {
    const std::size_t want =
        n < 0 ? read_size : static_cast<std::size_t>(std::min<long long>(read_size, n - done));
    const long got = f->read(buf.data(), want);
    if (got < 0)
      return failed_call(outcome::not_read, name, name, d.cause());
    sums.add(buf.data(), static_cast<std::size_t>(got));
    done += got;
    if (step && !step(got))
      return {};
    if (static_cast<std::size_t>(got) < want)
      break;
  }
  file_id now;
  if (!f->look_again(now))
    return failed_call(outcome::not_read, name, name, d.cause());
  if ((n >= 0 && done != n) || (n < 0 && done != id.size) || !unchanged(now, id))
    return {outcome::changed, name};
  return {};
}

whole_summer::whole_summer(const checksum_entries& c, disk& d) : checks_(c), disk_(d), whole_(c.whole)
{
  if (!whole_.of.empty())
    worker_ = std::thread([this] { work(); });
}

whole_summer::~whole_summer()
{
  abandon();
  if (worker_.joinable())
    worker_.join();
}

void whole_summer::abandon()
{
  abandoned_ = true;
  {
    std::lock_guard<std::mutex> lock(m_);
    queue_.clear();
    held_ = 0;
    ended_ = true;
  }
  moved_.notify_all();
}

void whole_summer::work()
{
  for (;;) {
    segment seg;
    {
      std::unique_lock<std::mutex> lock(m_);
      moved_.wait(lock, [this] { return ended_ || !queue_.empty(); });
      if (queue_.empty()) {
        finished_ = true;
        moved_.notify_all();
        return;
      }
      seg = std::move(queue_.front());
      queue_.pop_front();
      held_ -= seg.bytes.size();
    }
    moved_.notify_all();
    if (failed_ || abandoned_)
      continue;
    if (seg.of_output) {
      if (report r = read_back(seg))
        failed_ = r;
    } else if (seg.name.empty()) {
      whole_.add(seg.bytes.data(), seg.bytes.size());
      summed_ += static_cast<long long>(seg.bytes.size());
    } else if (report r = read_into(disk_, seg.name, seg.id, seg.n, whole_, [this](long long got) {
                 summed_ += got;
                 return !abandoned_;
               })) {
      failed_ = r;
    }
  }
}

// The output's next bytes, as the file holds them. One that holds fewer
// than were written is summed as it is, and does not match.
report whole_summer::read_back(const segment& seg)
{
  std::vector<char> buf(read_size);
  for (long long done = 0; done < seg.n && !abandoned_;) {
    const std::size_t want = static_cast<std::size_t>(std::min<long long>(read_size, seg.n - done));
    const long got = back_->read(buf.data(), want);
    if (got < 0)
      return failed_call(outcome::not_read, output_, output_, disk_.cause());
    whole_.add(buf.data(), static_cast<std::size_t>(got));
    done += got;
    summed_ += got;
    if (static_cast<std::size_t>(got) < want)
      break;
  }
  return {};
}

void whole_summer::put(segment seg, const char* buf, std::size_t n)
{
  // Counted before seg is moved from.
  const long long adds = seg.name.empty() && !seg.of_output ? static_cast<long long>(n) : seg.n;
  std::unique_lock<std::mutex> lock(m_);
  moved_.wait(lock, [this] { return held_ < bytes_ahead; });
  if (seg.name.empty() && !seg.of_output && !queue_.empty() && queue_.back().name.empty() &&
      !queue_.back().of_output && queue_.back().bytes.size() < read_size) {
    queue_.back().bytes.append(buf, n);
  } else {
    if (n > 0)
      seg.bytes.assign(buf, n);
    queue_.push_back(std::move(seg));
  }
  held_ += n;
  fed_ += adds;
  lock.unlock();
  moved_.notify_all();
}

// What the system copied of a piece is read again from the piece, from
// its start, in one go: before anything the join read of it itself.
void whole_summer::flush_copied(const join_state& j)
{
  if (copied_ > 0 && !whole_.of.empty())
    put({j.piece_name, j.piece->id, copied_, {}}, nullptr, 0);
  copied_ = 0;
}

void whole_summer::piece_opened(const join_state& j)
{
  copied_ = 0;
  back_ = j.output_back.get();
  output_ = j.output_name;
  const auto& checks = checks_.piece[static_cast<std::size_t>(j.piece_no - 1)];
  part_ = (j.piece->id.fifo || checks_.pieces_as_read) && !checks.empty()
              ? std::make_unique<digest_set>(checks)
              : nullptr;
}

void whole_summer::copied(const join_state&, long long n)
{
  if (!back_)
    copied_ += n;
}

void whole_summer::read(const join_state& j, const char* buf, std::size_t n)
{
  flush_copied(j);
  if (!back_ && !whole_.of.empty() && n > 0)
    put({}, buf, n);
  if (part_)
    part_->add(buf, n);
}

report whole_summer::piece_closing(const join_state& j)
{
  flush_copied(j);
  // All the piece put in the output is there now; what was put already
  // is not put again (the last piece closes twice at a set's end).
  if (back_ && !whole_.of.empty() && j.joined() > queued_) {
    segment seg;
    seg.n = j.joined() - queued_;
    seg.of_output = true;
    put(std::move(seg), nullptr, 0);
    queued_ = j.joined();
  }
  if (!part_)
    return {};
  const std::unique_ptr<digest_set> sums = std::move(part_);
  if (const expected_sum* bad = sums->unmet(checks_.piece[static_cast<std::size_t>(j.piece_no - 1)]))
    return {outcome::piece_differs, j.piece_name, bad->file};
  return {};
}

report whole_summer::end(check_observer& seen, const expected_sum*& unmet)
{
  unmet = nullptr;
  if (!worker_.joinable())
    return {};
  std::unique_lock<std::mutex> lock(m_);
  ended_ = true;
  moved_.notify_all();
  seen.check_begins("Checking the file", fed_);
  while (!moved_.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished_; }))
    seen.check_at(summed_);
  lock.unlock();
  worker_.join();
  seen.check_ends();
  if (failed_)
    return failed_;
  unmet = whole_.unmet(checks_.whole);
  return {};
}

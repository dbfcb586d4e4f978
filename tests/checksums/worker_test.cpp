// The whole's sums beside the join, in-process over a disk in memory
// whose reads on the worker's side wait until the test lets them go.

#include "checksums/worker.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// Pieces in memory; an open on any thread but the test's own waits at a
// gate, so that the test knows where the worker stands.
struct gated_disk : disk {
  std::map<std::string, std::string> files;
  std::thread::id test_thread = std::this_thread::get_id();
  std::mutex m;
  std::condition_variable changed;
  bool open = false;     // the gate
  int waiting = 0;       // worker opens waiting at it
  int worker_opens = 0;  // worker opens let through

  struct file : disk_file {
    std::string bytes;
    std::size_t pos = 0;
    long read(char* buf, std::size_t n) override
    {
      const std::size_t got = std::min(n, bytes.size() - pos);
      bytes.copy(buf, got, pos);
      pos += got;
      return static_cast<long>(got);
    }
    std::size_t write(const char*, std::size_t) override { return 0; }
    bool look_again(file_id& now) override
    {
      now = id;
      return true;
    }
    int close() override { return 0; }
  };

  static file_id id_of(const std::string& name, const std::string& bytes)
  {
    file_id id;
    id.ino = std::hash<std::string>{}(name);
    id.size = static_cast<long long>(bytes.size());
    id.regular = true;
    return id;
  }
  bool list_dir(const std::string&, std::vector<std::string>&) override { return false; }
  open_result look(const std::string& name, file_id& id, std::string&) override
  {
    id = id_of(name, files.at(name));
    return open_result::ok;
  }
  open_result open_read(const std::string& name, std::unique_ptr<disk_file>& f) override
  {
    if (std::this_thread::get_id() != test_thread) {
      std::unique_lock<std::mutex> lock(m);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
      --waiting;
      ++worker_opens;
    }
    auto opened = std::make_unique<file>();
    opened->bytes = files.at(name);
    opened->id = id_of(name, opened->bytes);
    f = std::move(opened);
    return open_result::ok;
  }
  void wait_for_worker()
  {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [this] { return waiting > 0; });
  }
  void let_go()
  {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    changed.notify_all();
  }
};

// Five pieces copied out of sight, as the copy engine tells them.
void copy_five(whole_summer& w, gated_disk& d)
{
  join_state j;
  for (int k = 1; k <= 5; ++k) {
    j.piece_no = k;
    j.piece_name = "P.00" + std::to_string(k);
    d.open_read(j.piece_name, j.piece);
    w.piece_opened(j);
    w.copied(j, 10240);
    EXPECT_FALSE(w.piece_closing(j));
  }
}

checksum_entries whole_only()
{
  checksum_entries c;
  c.piece.resize(5);
  c.whole = {{"SHA256SUMS", digest_kind::crc32, "00000000"}};
  return c;
}

void five_pieces(gated_disk& d)
{
  for (int k = 1; k <= 5; ++k)
    d.files["P.00" + std::to_string(k)] = std::string(10240, static_cast<char>('a' + k));
}

// Five pieces copied out of sight, and a sum of the whole to make.
class WholeSummer : public testing::Test {
protected:
  WholeSummer()
  {
    five_pieces(d);
    w.emplace(c, d);
    copy_five(*w, d);
  }
  gated_disk d;
  const checksum_entries c = whole_only();
  std::optional<whole_summer> w;
};

// A join that failed wants no sum: what waits for the worker is dropped,
// not read again, however much of the set it is.
TEST_F(WholeSummer, AFailedJoinLeavesWhatWaitsUnread)
{
  d.wait_for_worker();
  w->abandon();
  d.let_go();
  w.reset();
  EXPECT_EQ(d.worker_opens, 1) << "pieces read again for a join that failed";
}

// A join that completed has every piece summed.
TEST_F(WholeSummer, ACompletedJoinSumsEveryPiece)
{
  d.let_go();
  struct : check_observer {
    void check_begins(const std::string&, long long) override {}
    void check_at(long long) override {}
    void check_ends() override {}
  } quiet;
  const expected_sum* unmet = nullptr;
  EXPECT_FALSE(w->end(quiet, unmet));
  EXPECT_EQ(d.worker_opens, 5);
  ASSERT_NE(unmet, nullptr) << "a made-up sum was met";
}

}  // namespace

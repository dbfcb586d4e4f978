#pragma once
// The sums over bytes: one digest of each kind a list of entries asks for,
// a file read into them, and the whole's sums made on a thread of their
// own while the join goes on.

#include "checksums/check.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// One digest of each kind the checks ask for.
struct digest_set {
  std::map<digest_kind, std::unique_ptr<digest>> of;
  std::map<digest_kind, std::string> hex;
  explicit digest_set(const std::vector<expected_sum>& checks);
  void add(const char* buf, std::size_t n);
  // The first check that the sums do not meet, or none.
  const expected_sum* unmet(const std::vector<expected_sum>& checks);
};

// The first n bytes of the piece at name, which must be the file id is,
// into the digests; -1 on n for all of it. A piece changed from what id
// says, before or while it is read, is no piece whose sum means anything.
// step hears of each read; where it answers false, the reading stops
// there, the sums left unmade.
report read_into(disk& d, const std::string& name, const file_id& id, long long n, digest_set& sums,
                 const std::function<bool(long long)>& step = {});

// The whole's sums, a piece behind the copy: what each piece put in the
// output is read back from the output file once the piece is all in it,
// from the page cache the copy has just filled, while the join copies the
// next; bytes that reached the file any other way are seen. Where the
// output cannot be read back (standard output, a FIFO, a device), the sums
// are of the bytes as they were written: those the join read through its
// own buffer as bytes, those the system copied read again from the piece.
// A FIFO piece's own entries are met as it closes, and in a test every
// piece's.
class whole_summer : public join_observer {
public:
  whole_summer(const checksum_entries& c, disk& d);
  ~whole_summer() override;
  whole_summer(const whole_summer&) = delete;
  whole_summer& operator=(const whole_summer&) = delete;

  void piece_opened(const join_state& j) override;
  void copied(const join_state& j, long long n) override;
  void read(const join_state& j, const char* buf, std::size_t n) override;
  report piece_closing(const join_state& j) override;

  // The join is over: the sums, once the worker has taken all; the first
  // entry of the whole they do not meet, or none.
  report end(check_observer& seen, const expected_sum*& unmet);
  // The join failed: no sum is wanted any more, and what waits is dropped
  // at once, not read (a set's whole may wait). Going away abandons too.
  void abandon();

private:
  struct segment {
    std::string name;  // the first n bytes of this piece, or else bytes
    file_id id;
    long long n = 0;
    std::string bytes;
    bool of_output = false;  // the next n bytes of the output, read back
  };
  void work();
  void put(segment seg, const char* buf, std::size_t n);
  void flush_copied(const join_state& j);
  report read_back(const segment& seg);

  const checksum_entries& checks_;
  disk& disk_;
  digest_set whole_;
  std::unique_ptr<digest_set> part_;  // the open FIFO piece's, read as it is joined
  long long copied_ = 0;              // of the open piece, out of sight and not yet put
  disk_file* back_ = nullptr;         // the output read back, where it can be
  std::string output_;                // its name, for a read of it that fails
  long long queued_ = 0;              // of the output, put for reading back

  std::mutex m_;
  std::condition_variable moved_;
  std::deque<segment> queue_;
  std::size_t held_ = 0;  // bytes waiting in the queue
  long long fed_ = 0;     // bytes put in, in all
  std::atomic<long long> summed_{0};
  bool ended_ = false;
  bool finished_ = false;  // the worker has taken all
  std::atomic<bool> abandoned_{false};
  report failed_;
  std::thread worker_;
};

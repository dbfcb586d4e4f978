// Checksum files: outside input, read with care. Their names are compared
// with the set's, never opened; a file or line no list would have makes
// the file passed over, with a line on standard error.

#include "join/checks.h"
#include "join/join.h"
#include "text/text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

bool system_disk::read_text(const std::string& name, std::size_t limit, std::string& text,
                            std::string& why)
{
  // A FIFO or a device could hold anything, or never end; either is
  // passed over on its look, before an open for reading could act on it.
  file_id seen;
  if (::look(name, seen) == open_result::ok && !seen.regular) {
    why = "not a file";
    return false;
  }
  stream s;
  if (open_read(s, name) != open_result::ok) {
    why = sys_cause();
    return false;
  }
  if (!s.id.regular) {
    why = "not a file";
    return false;
  }
  // In steps, so that a small file costs little and a large one stops
  // at the limit.
  constexpr std::size_t step = 64 << 10;
  text.clear();
  for (;;) {
    const std::size_t had = text.size();
    text.resize(had + step);
    const long got = read_block(s, text.data() + had, step);
    if (got < 0) {
      why = sys_cause();
      return false;
    }
    text.resize(had + static_cast<std::size_t>(got));
    if (text.size() > limit) {
      why = "too large for a checksum file";
      return false;
    }
    if (static_cast<std::size_t>(got) < step)
      return true;
  }
}

namespace {

struct known_sum {
  digest_kind kind;
  const char* ext;   // NAME.ext, NAME.extsum
  const char* list;  // the coreutils tool's list
  const char* tag;   // its BSD lines' tag
  std::size_t digits;
};

constexpr known_sum known[] = {
    {digest_kind::md5, "md5", "MD5SUMS", "MD5", 32},
    {digest_kind::sha1, "sha1", "SHA1SUMS", "SHA1", 40},
    {digest_kind::sha256, "sha256", "SHA256SUMS", "SHA256", 64},
    {digest_kind::sha512, "sha512", "SHA512SUMS", "SHA512", 128},
};

std::size_t digits_of(digest_kind k)
{
  for (const known_sum& s : known)
    if (s.kind == k)
      return s.digits;
  return 8;
}

bool is_hex(const std::string& s, std::size_t n)
{
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string lower(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trim(const std::string& s)
{
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return "";
  return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

// Each of the text's lines, without its CR, handed to f as it is found,
// so that a file of many short lines costs no more than its text; false,
// with none handed on, where one is longer than any list's line.
template <class F>
bool each_line(const std::string& text, F f)
{
  // An editor on Windows may have saved the file with a byte order mark.
  const std::size_t first = text.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
  const auto next_end = [&](std::size_t at) { return std::min(text.find('\n', at), text.size()); };
  for (std::size_t at = first, end; at < text.size(); at = end + 1)
    if ((end = next_end(at)) - at > sum_line_limit)
      return false;
  const std::string_view all(text);
  for (std::size_t at = first; at < text.size();) {
    const std::size_t end = next_end(at);
    std::string_view line = all.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    f(line);
    at = end + 1;
  }
  return true;
}

// md5sum's escaped names: \\ and \n (and \r, as newer tools write it).
bool unescape(std::string& name)
{
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size())
      return false;
    const char c = name[i];
    if (c == '\\')
      out += '\\';
    else if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else
      return false;
  }
  name = out;
  return true;
}

// "HASH  name", "HASH *name"; or BSD's "TAG (name) = HASH".
bool parse_list_line(std::string line, digest_kind kind, sum_line& l)
{
  const bool escaped = !line.empty() && line[0] == '\\';
  if (escaped)
    line.erase(0, 1);
  for (const known_sum& s : known) {
    const std::string tag = std::string(s.tag) + " (";
    const std::size_t eq = line.rfind(") = ");
    if (line.rfind(tag, 0) != 0 || eq == std::string::npos || eq < tag.size())
      continue;
    l = {line.substr(tag.size(), eq - tag.size()), s.kind, line.substr(eq + 4)};
    return is_hex(l.hex, s.digits) && (!escaped || unescape(l.name)) && !l.name.empty();
  }
  // One space alone before the name too, as md5sum -c takes it.
  const std::size_t n = digits_of(kind);
  if (line.size() < n + 2 || line[n] != ' ')
    return false;
  const std::size_t name_at = line[n + 1] == ' ' || line[n + 1] == '*' ? n + 2 : n + 1;
  l = {line.substr(name_at), kind, line.substr(0, n)};
  return is_hex(l.hex, n) && (!escaped || unescape(l.name)) && !l.name.empty();
}

// "name CRC32"; ';' starts a comment.
bool parse_sfv_line(const std::string& line, sum_line& l)
{
  const std::string t = trim(line);
  const std::size_t sp = t.find_last_of(" \t");
  if (t.empty() || t[0] == ';' || sp == std::string::npos)
    return false;
  l = {trim(t.substr(0, sp)), digest_kind::crc32, t.substr(sp + 1)};
  return is_hex(l.hex, 8) && !l.name.empty();
}

} // namespace

namespace {

// Each entry of a list, as it is parsed; false where a line is too long.
template <class F>
bool each_sum(const std::string& text, sum_form form, digest_kind kind, F f)
{
  return each_line(text, [&](std::string_view line) {
    sum_line l;
    if (line.empty())
      return;
    if (form == sum_form::sfv ? parse_sfv_line(std::string(line), l) : parse_list_line(std::string(line), kind, l)) {
      l.hex = lower(l.hex);
      f(l);
    }
  });
}

} // namespace

std::vector<sum_line> parse_sums(const std::string& text, sum_form form, digest_kind kind)
{
  std::vector<sum_line> v;
  if (!each_sum(text, form, kind, [&](const sum_line& l) { v.push_back(l); }))
    v.clear();
  return v;
}

crc_text parse_crc(const std::string& text)
{
  crc_text c;
  const bool fit = each_line(text, [&](std::string_view v) {
    const std::string line(v);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      return;
    const std::string key = lower(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));
    if (key == "filename" && !value.empty())
      c.filename = value;
    else if (key == "size" && !value.empty() && value.size() <= 18 &&
             value.find_first_not_of("0123456789") == std::string::npos)
      c.size = std::stoll(value);
    else if (key == "crc32" && is_hex(value, 8))
      c.crc = lower(value);
  });
  return fit ? c : crc_text{};
}

namespace {

// An entry in ASCII that ends in none of the checksum files' extensions,
// nor is one of the lists, is none: a set of a thousand pieces is passed
// over without folding each name many times.
bool cannot_be_a_sum_file(const std::string& entry)
{
  if (std::any_of(entry.begin(), entry.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return false;
  const std::string e = lower(entry);
  const std::size_t dot = e.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : e.substr(dot + 1);
  if (ext == "crc" || ext == "sfv")
    return false;
  for (const known_sum& k : known)
    if (ext == k.ext || ext == std::string(k.ext) + "sum" || e == lower(k.list))
      return false;
  return true;
}

} // namespace

bool sum_file_of(const names& n, const std::string& entry, sum_form& form, digest_kind& kind)
{
  if (cannot_be_a_sum_file(entry))
    return false;
  // A checksum file is never the output.
  if (same_letters(entry, n.last))
    return false;
  for (const std::string& stem : {n.last, n.typed}) {
    if (stem.empty())
      continue;
    if (same_letters(entry, stem + ".CRC")) {
      form = sum_form::crc_file, kind = digest_kind::crc32;
      return true;
    }
    if (same_letters(entry, stem + ".sfv")) {
      form = sum_form::sfv, kind = digest_kind::crc32;
      return true;
    }
  }
  for (const known_sum& s : known) {
    const std::string ext = n.last + "." + s.ext;
    if (same_letters(entry, ext) || same_letters(entry, ext + "sum") || same_letters(entry, s.list)) {
      form = sum_form::sums, kind = s.kind;
      return true;
    }
  }
  return false;
}

std::string local_name(const std::string& name)
{
  std::string s = name;
  while (s.size() > 2 && s[0] == '.' && dir_part(s.substr(0, 2)) == 2)
    s.erase(0, 2);
  return dir_part(s) == 0 ? s : "";
}

namespace {

// Where a line's name points: the output (-1), a piece (its index), or
// neither (-2). Keyed once: a list may name thousands of other files.
class targets {
public:
  explicit targets(const piece_set& s)
  {
    at_.emplace(letters_key(s.of.last), -1);
    for (std::size_t k = 0; k < s.pieces.size(); ++k)
      at_.emplace(letters_key(s.pieces[k].name.substr(s.of.dir.size())), static_cast<long>(k));
  }
  long of(const std::string& line_name) const
  {
    const std::string name = local_name(line_name);
    if (name.empty())
      return -2;
    const auto t = at_.find(letters_key(name));
    return t == at_.end() ? -2 : t->second;
  }

private:
  std::unordered_map<std::u32string, long> at_;
};

// Every name a checksum file may have, for a directory that cannot be listed.
std::vector<std::string> sum_names(const names& n)
{
  std::vector<std::string> v;
  for (const std::string& stem : {n.last, n.typed})
    if (!stem.empty())
      for (const char* ext : {".CRC", ".sfv"})
        v.push_back(stem + ext);
  for (const known_sum& s : known)
    for (const std::string& name : {n.last + "." + s.ext, n.last + "." + s.ext + "sum", std::string(s.list)})
      v.push_back(name);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

} // namespace

sums find_sums(const set_found& f, disk& d)
{
  const piece_set& s = f.set;
  const names& n = s.of;
  sums c;
  c.piece.resize(s.pieces.size());
  const targets target(s);
  std::vector<std::string> entries = f.entries;
  if (!f.listed) {
    entries.clear();
    for (const std::string& name : sum_names(n)) {
      file_id id;
      std::string why;
      if (d.look(n.dir + name, id, why) == open_result::ok)
        entries.push_back(name);
    }
  }
  for (const std::string& e : entries) {
    sum_form form;
    digest_kind kind;
    if (!sum_file_of(n, e, form, kind))
      continue;
    const std::string file = n.dir + e;
    // A piece of the set is never a checksum file, whatever its name.
    if (std::any_of(s.pieces.begin(), s.pieces.end(),
                    [&](const piece& p) { return same_letters(p.name, file); }))
      continue;
    std::string text, why;
    if (!d.read_text(file, sum_file_limit, text, why)) {
      con_warn(file, why + "; not used");
      continue;
    }
    if (!each_line(text, [](std::string_view) {})) {
      con_warn(file, "a line too long for a checksum file; not used");
      continue;
    }
    if (form == sum_form::crc_file) {
      const crc_text t = parse_crc(text);
      // A base-name set's output is named by the user, who may have guessed
      // its extension.
      if (!t.filename.empty() && target.of(t.filename) != -1) {
        con_warn(file, "for " + t.filename + ", not " + n.last + "; not used");
        continue;
      }
      if (t.size >= 0)
        c.sizes.emplace_back(t.size, file);
      if (!t.crc.empty())
        c.whole.push_back({file, digest_kind::crc32, t.crc});
      continue;
    }
    bool told = false;
    each_sum(text, form, kind, [&](const sum_line& l) {
      const long k = target.of(l.name);
      // Asked only of an entry that counts: the library behind it is
      // loaded then.
      if (k >= -1 && !digest_here(l.kind)) {
        if (!told)
          con_warn(file, "its digest cannot be made here; not used");
        told = true;
        return;
      }
      if (k == -1)
        c.whole.push_back({file, l.kind, l.hex});
      else if (k >= 0)
        c.piece[static_cast<std::size_t>(k)].push_back({file, l.kind, l.hex});
    });
  }
  return c;
}

// ---- the sums themselves ----

namespace {

constexpr std::size_t read_size = 1 << 20;

// One digest of each kind the checks ask for.
struct digests {
  std::map<digest_kind, std::unique_ptr<digest>> of;
  std::map<digest_kind, std::string> hex;
  explicit digests(const std::vector<sum_check>& checks)
  {
    for (const sum_check& c : checks)
      if (!of.count(c.kind))
        of[c.kind] = std::make_unique<digest>(c.kind);
  }
  void add(const char* buf, std::size_t n)
  {
    for (auto& [k, d] : of)
      d->add(buf, n);
  }
  // The first check that the sums do not meet, or none.
  const sum_check* unmet(const std::vector<sum_check>& checks)
  {
    for (auto& [k, d] : of)
      if (!hex.count(k))
        hex[k] = d->hex();
    for (const sum_check& c : checks)
      if (hex[c.kind] != c.hex)
        return &c;
    return nullptr;
  }
};

// Is the piece still what id says: the same file, of its size, unchanged
// since (a write moves its change time)?
bool still(const file_id& now, const file_id& id)
{
  return now.regular && now.same(id) && now.size == id.size && now.changed == id.changed;
}

// The first n bytes of the piece at name, which must be the file id is,
// into the digests; -1 on n for all of it. A piece changed from what id
// says, before or while it is read, is no piece whose sum means anything.
report read_into(const std::string& name, const file_id& id, long long n, digests& d,
                 const std::function<void(long long)>& step = {})
{
  stream s;
  if (open_read(s, name) != open_result::ok)
    return {outcome::not_read, name, "", name, sys_cause()};
  if (!still(s.id, id))
    return {outcome::changed, name};
  std::vector<char> buf(read_size);
  long long done = 0;
  while (n < 0 || done < n) {
    const std::size_t want = n < 0 ? read_size : static_cast<std::size_t>(std::min<long long>(read_size, n - done));
    const long got = read_block(s, buf.data(), want);
    if (got < 0)
      return {outcome::not_read, name, "", name, sys_cause()};
    d.add(buf.data(), static_cast<std::size_t>(got));
    done += got;
    if (step)
      step(got);
    if (static_cast<std::size_t>(got) < want)
      break;
  }
  file_id now;
  if (!look_again(s, now))
    return {outcome::not_read, name, "", name, sys_cause()};
  if ((n >= 0 && done != n) || (n < 0 && done != id.size) || !still(now, id))
    return {outcome::changed, name};
  return {};
}

// How far a check has got, on a terminal once it has taken half a
// second: on a line of its own, erased again when it is done, as a
// piece's copy shows its progress (progress.cpp).
struct check_meter {
  static constexpr long long never = LLONG_MAX;
  const char* what;
  long long total;
  long long done = 0;
  long long next_at;
  int shown = 0;
  check_meter(const char* what, long long total)
      : what(what), total(total), next_at(con_is_terminal() ? now_ms() + 500 : never)
  {
  }
  void at(long long bytes)
  {
    done = bytes;
    if (next_at == never || now_ms() < next_at)
      return;
    next_at = now_ms() + 250;
    const int share = total <= 0 || done >= total
                          ? 100
                          : static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(total));
    const std::string text = std::string(what) + "       " + std::to_string(share) + "%";
    show_figure(shown, text);
  }
  void end()
  {
    take_back_figure(shown);
    next_at = never;
  }
};

} // namespace

// The whole's sums are made on a thread of their own, a piece behind the
// copy: each piece is read again once it is copied, from the page cache
// the copy has just filled (on a file system that shares blocks, the one
// read there is), while the join copies the next. What the join read
// through its own buffer (a FIFO, a piece's last block) comes in as bytes.
struct summing {
  digests whole;
  int piece = 0;                  // whose entries part holds
  std::unique_ptr<digests> part;  // a FIFO piece's, read as it is joined

  struct segment {
    std::string name;  // the first n bytes of this piece, or else bytes
    file_id id;
    long long n = 0;
    std::string bytes;
  };
  std::mutex m;
  std::condition_variable moved;
  std::deque<segment> queue;
  std::size_t held = 0;  // bytes waiting in the queue
  long long fed = 0;     // bytes put in, in all
  std::atomic<long long> summed{0};
  bool ended = false;
  bool finished = false;  // the worker has taken all
  report failed;
  std::thread worker;

  explicit summing(const std::vector<sum_check>& w) : whole(w)
  {
    if (!whole.of.empty())
      worker = std::thread([this] { work(); });
  }
  void work()
  {
    for (;;) {
      segment seg;
      {
        std::unique_lock<std::mutex> lock(m);
        moved.wait(lock, [this] { return ended || !queue.empty(); });
        if (queue.empty()) {
          finished = true;
          moved.notify_all();
          return;
        }
        seg = std::move(queue.front());
        queue.pop_front();
        held -= seg.bytes.size();
      }
      moved.notify_all();
      if (failed)
        continue;
      if (seg.name.empty()) {
        whole.add(seg.bytes.data(), seg.bytes.size());
        summed += static_cast<long long>(seg.bytes.size());
      } else if (report r = read_into(seg.name, seg.id, seg.n, whole,
                                      [this](long long got) { summed += got; })) {
        failed = r;
      }
    }
  }
  // Bytes wait in memory only so far ahead of the sums.
  void put(segment seg, const char* buf, std::size_t n)
  {
    // Counted before seg is moved from.
    const long long adds = seg.name.empty() ? static_cast<long long>(n) : seg.n;
    std::unique_lock<std::mutex> lock(m);
    moved.wait(lock, [this] { return held < bytes_ahead; });
    if (seg.name.empty() && !queue.empty() && queue.back().name.empty() &&
        queue.back().bytes.size() < read_size) {
      queue.back().bytes.append(buf, n);
    } else {
      if (n > 0)
        seg.bytes.assign(buf, n);
      queue.push_back(std::move(seg));
    }
    held += n;
    fed += adds;
    lock.unlock();
    moved.notify_all();
  }
  // The join is over: the sums once the worker has taken all.
  report end()
  {
    if (!worker.joinable())
      return {};
    std::unique_lock<std::mutex> lock(m);
    ended = true;
    moved.notify_all();
    check_meter shown("Checking the file", fed);
    while (!moved.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished; }))
      shown.at(summed);
    lock.unlock();
    worker.join();
    shown.end();
    return failed;
  }
  static constexpr std::size_t bytes_ahead = 64u << 20;
};

namespace {

bool all_files(const piece_set& s)
{
  return std::all_of(s.pieces.begin(), s.pieces.end(), [](const piece& p) { return p.id.regular; });
}

} // namespace

report check_pieces(const piece_set& s, sums& c)
{
  // Every .CRC's size counts, where the pieces' sizes are known; where
  // one is a FIFO, once the join is done.
  if (all_files(s))
    for (const auto& [size, file] : c.sizes)
      if (set_size(s) != size)
        return {outcome::size_differs, s.of.outfile, file};
  bool fifo_checks = false;
  long long total = 0, done = 0;
  for (std::size_t k = 0; k < s.pieces.size(); ++k)
    if (!c.piece[k].empty() && s.pieces[k].id.regular)
      total += s.pieces[k].id.size;
  check_meter shown("Checking the pieces", total);
  for (std::size_t k = 0; k < s.pieces.size(); ++k) {
    const piece& p = s.pieces[k];
    if (c.piece[k].empty())
      continue;
    if (!p.id.regular) {
      fifo_checks = true;
      continue;
    }
    digests d(c.piece[k]);
    report r = read_into(p.name, p.id, -1, d, [&](long long got) { shown.at(done += got); });
    const sum_check* bad = r ? nullptr : d.unmet(c.piece[k]);
    if (r || bad)
      shown.end();
    if (r)
      return r;
    if (bad)
      return {outcome::piece_differs, p.name, bad->file};
  }
  shown.end();
  if (!c.whole.empty() || fifo_checks)
    c.run = std::make_shared<summing>(c.whole);
  return {};
}

report sum_copied(joining& j, long long n)
{
  summing* r = j.checked && j.checked->run ? j.checked->run.get() : nullptr;
  if (!r || n == 0 || r->whole.of.empty())
    return {};
  r->put({j.infile, j.fr.id, n, {}}, nullptr, 0);
  return {};
}

void sum_read(joining& j, const char* buf, std::size_t n)
{
  summing* r = j.checked && j.checked->run ? j.checked->run.get() : nullptr;
  if (!r)
    return;
  if (!r->whole.of.empty() && n > 0)
    r->put({}, buf, n);
  if (r->piece != j.piece_no) {
    r->piece = j.piece_no;
    const auto& checks = j.checked->piece[static_cast<std::size_t>(j.piece_no - 1)];
    r->part = j.fr.id.fifo && !checks.empty() ? std::make_unique<digests>(checks) : nullptr;
  }
  if (r->part)
    r->part->add(buf, n);
}

report sum_piece_done(joining& j)
{
  summing* r = j.checked && j.checked->run ? j.checked->run.get() : nullptr;
  if (!r || !r->part || r->piece != j.piece_no)
    return {};
  std::unique_ptr<digests> d = std::move(r->part);
  if (const sum_check* bad = d->unmet(j.checked->piece[static_cast<std::size_t>(j.piece_no - 1)]))
    return {outcome::piece_differs, j.infile, bad->file};
  return {};
}

namespace {

// Each checksum file that had entries for pieces, and how many it had.
void tell_pieces(const piece_set& s, const sums& c)
{
  std::vector<std::pair<std::string, std::size_t>> files;
  for (const std::vector<sum_check>& checks : c.piece) {
    std::vector<std::string> seen;
    for (const sum_check& k : checks) {
      if (std::find(seen.begin(), seen.end(), k.file) != seen.end())
        continue;
      seen.push_back(k.file);
      auto at = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == k.file; });
      if (at == files.end())
        files.push_back({k.file, 1});
      else
        ++at->second;
    }
  }
  for (const auto& [file, count] : files)
    if (count == s.pieces.size())
      out("Every piece matches %s.\n", file.c_str());
    else
      out("%s %s %s.\n", count == 1 ? "1 piece" : (std::to_string(count) + " pieces").c_str(),
          count == 1 ? "matches" : "match", file.c_str());
}

} // namespace

report check_whole(const piece_set& s, joining& j, const report& done)
{
  if ((done.what != outcome::last_block && done.what != outcome::no_next) || !j.checked)
    return done;
  summing* r = j.checked->run.get();
  if (r) {
    if (report bad = sum_piece_done(j))
      return bad;
    if (report bad = r->end())
      return bad;
  }
  // A FIFO's length shows only now: the .CRC's sizes wait for it.
  if (!all_files(s))
    for (const auto& [size, file] : j.checked->sizes)
      if (j.piece_at + j.piece_bytes != size)
        return {outcome::size_differs, s.of.outfile, file};
  if (r)
    if (const sum_check* bad = r->whole.unmet(j.checked->whole))
      return {outcome::whole_differs, s.of.outfile, bad->file};
  tell_pieces(s, *j.checked);
  std::vector<std::string> told;
  for (const sum_check& c : j.checked->whole)
    if (std::find(told.begin(), told.end(), c.file) == told.end()) {
      told.push_back(c.file);
      out("%s matches %s.\n", s.of.outfile.c_str(), c.file.c_str());
    }
  return done;
}

// What a set's names and looks say of its pieces as files: two names that
// lead to one file, and a download still arriving beside them.

#include "set/candidates.h"
#include "text/text.h"

#include <algorithm>
#include <array>

std::vector<std::pair<std::size_t, std::size_t>> one_file_twice(const std::vector<piece>& pieces)
{
  // Only a file whose look tells which file it is can be the same as
  // another: a FIFO read twice brings what its writer writes each time,
  // and a look that tells nothing may be any file.
  std::vector<std::size_t> files;
  for (std::size_t k = 0; k < pieces.size(); ++k)
    if (pieces[k].id.regular && pieces[k].id.told != file_id::known::nothing)
      files.push_back(k);
  // By file number, so that a set of many thousand pieces is not compared
  // piece by piece; those of one number are then held to their whole look.
  std::stable_sort(files.begin(), files.end(),
                   [&](std::size_t a, std::size_t b) { return pieces[a].id.ino < pieces[b].id.ino; });
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size() && pieces[files[j]].id.ino == pieces[files[i]].id.ino; ++j)
      if (pieces[files[i]].id.same(pieces[files[j]].id))
        pairs.emplace_back(std::min(files[i], files[j]), std::max(files[i], files[j]));
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

namespace {

// What browsers and download clients keep beside a file not yet whole:
// the bytes so far (Firefox, Chrome, Safari, qBittorrent), or the state of
// a download written in place (aria2).
constexpr std::array<const char*, 5> download_suffixes = {"part", "crdownload", "download", "!qB", "aria2"};

bool ascii_same(const std::string& a, const std::string& b)
{
  const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return low(x) == low(y); });
}

}  // namespace

std::string download_in_progress(const candidate& c, const std::vector<std::string>& entries)
{
  if (c.pieces.empty())
    return "";
  const std::string stem = c.naming->stems(c.target).front();
  for (const std::string& e : entries) {
    std::string rest, tail;
    if (!split_entry(e, rest, tail))
      continue;
    // The suffixes are ASCII, with no letter that another folds to.
    bool download = false;
    for (const char* s : download_suffixes)
      download = download || ascii_same(tail, s);
    std::string piece_stem, suffix;
    if (!download || !split_entry(rest, piece_stem, suffix) || !same_letters(piece_stem, stem))
      continue;
    // One of the set's own pieces, or any after them: a download of a
    // later piece shows the pieces between still to come too.
    const std::string digits = suffix_digits(*c.naming, suffix);
    bool grown = false;
    const long long k = digits.empty() ? -1 : suffix_number(*c.naming, c.width, c.first, digits, grown);
    if (k >= c.first)
      return c.target.dir + e;
  }
  return "";
}

// A test's disk: the reading asked of the real one, the writing of none.

#include "join/disk.h"

namespace {

// The output of a test: takes every byte, keeps none. Of no kind of file,
// it is never the same file as a piece or a standard stream.
struct no_file : disk_file {
  long read(char*, std::size_t) override { return 0; }
  std::size_t write(const char*, std::size_t n) override { return n; }
  bool look_again(file_id&) override { return false; }
  int close() override { return 0; }
};

}  // namespace

bool dry_disk::list_dir(const std::string& dir, std::vector<std::string>& names)
{
  return real_.list_dir(dir, names);
}

open_result dry_disk::look(const std::string& name, file_id& id, std::string& why)
{
  return real_.look(name, id, why);
}

std::string dry_disk::working_dir() { return real_.working_dir(); }

bool dry_disk::read_text(const std::string& name, std::size_t limit, std::string& text, std::string& why)
{
  return real_.read_text(name, limit, text, why);
}

bool dry_disk::has_other_names(const std::string& name) { return real_.has_other_names(name); }
std::string dry_disk::link_target(const std::string& name) { return real_.link_target(name); }

long dry_disk::same_file_among(const std::vector<std::string>& names, const file_id& id)
{
  return real_.same_file_among(names, id);
}

bool dry_disk::stdout_id(file_id& id) { return real_.stdout_id(id); }
bool dry_disk::stderr_id(file_id& id) { return real_.stderr_id(id); }

open_result dry_disk::open_read(const std::string& name, std::unique_ptr<disk_file>& f)
{
  return real_.open_read(name, f);
}

bool dry_disk::written_elsewhere(const std::string& name) { return real_.written_elsewhere(name); }

create_result dry_disk::open_create(const std::string&, std::unique_ptr<disk_file>& f)
{
  f = std::make_unique<no_file>();
  return create_result::ok;
}

bool dry_disk::cut_to_nothing(disk_file&) { return true; }
// It kept nothing to take back.
bool dry_disk::take_back(disk_file&, long long) { return true; }

std::string dry_disk::cause() { return real_.cause(); }
bool dry_disk::out_of_room() { return real_.out_of_room(); }

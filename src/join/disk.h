#pragma once
// The file seam: all that finding the set, reading its checksum files and
// joining it ask of a file system. system_disk asks the platform; any
// other disk (one held in memory, say) answers in its place.

#include "platform/platform.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// One open file, closed when it goes away.
struct disk_file {
  file_id id;  // what the open found
  disk_file() = default;
  disk_file(const disk_file&) = delete;
  disk_file& operator=(const disk_file&) = delete;
  virtual ~disk_file() = default;
  // Read until n bytes or the end; the count, or -1 where a read failed.
  virtual long read(char* buf, std::size_t n) = 0;
  // Write n bytes, short writes retried; the count that reached the file.
  virtual std::size_t write(const char* buf, std::size_t n) = 0;
  // What the open file is now.
  virtual bool look_again(file_id& now) = 0;
  // 0, or the system's error of a close that failed; a second close is 0.
  virtual int close() = 0;
};

struct disk {
  virtual ~disk() = default;

  // ---- names and looks ----
  // The names in dir ("" the working directory); false if it cannot be read.
  virtual bool list_dir(const std::string& dir, std::vector<std::string>& names) = 0;
  // What is at name, following links. why: the system's words where the
  // look failed, or where the file may not be read.
  virtual open_result look(const std::string& name, file_id& id, std::string& why) = 0;
  // Where a name without a directory is looked for, to tell the user;
  // empty where it cannot be told.
  virtual std::string working_dir() { return ""; }
  // A checksum file's text, at most limit bytes of it; false, with why,
  // where it is no regular file, cannot be read or is longer.
  virtual bool read_text(const std::string& name, std::size_t limit, std::string& text, std::string& why);
  // The file at name may have names besides it (a symbolic link to it, or
  // hard links).
  virtual bool has_other_names(const std::string& name);
  // The file name leads to through symbolic links, by its own name there;
  // name itself where it is no link.
  virtual std::string link_target(const std::string& name) { return name; }
  // Which of names, entries of one directory as list_dir gave them, is
  // the file id is (links followed): its index, or -1.
  virtual long same_file_among(const std::vector<std::string>& names, const file_id& id);
  // What standard output and standard error are; false where closed.
  virtual bool stdout_id(file_id& id);
  virtual bool stderr_id(file_id& id);

  // ---- the join ----
  // A piece, for reading only; a FIFO's writer is not waited for.
  virtual open_result open_read(const std::string& name, std::unique_ptr<disk_file>& f);
  // Another program has the file open for writing, where the system can
  // tell; false where it cannot.
  virtual bool written_elsewhere(const std::string&) { return false; }
  // The output, claimed for this run: a file made under a temporary name
  // beside it, put in place once whole; anything else opened as it is.
  virtual create_result open_create(const std::string& name, std::unique_ptr<disk_file>& f);
  // Standard output as the output, only ever written from where it
  // stands; false where it is closed, or the disk has none.
  virtual bool open_stdout(std::unique_ptr<disk_file>& f);
  // The temporary name the output at name is joined under.
  virtual std::string temporary_name(const std::string& name) { return "." + name + ".talven"; }
  // What the output's name led to as it was opened, where the output is
  // to replace it; false where it replaces nothing.
  virtual bool replaces(disk_file& out, file_id& id);
  // The output, whole, put in place under its name. False with the cause;
  // joined_at then names where the joined file stands, if anywhere.
  virtual bool put_in_place(disk_file& out, std::string& joined_at);
  // The output, in place: its bytes and its folder's entry for it written
  // out to the disk. False with the cause, or where it is no file on a
  // disk (a FIFO, a device).
  virtual bool make_lasting(disk_file&) { return true; }
  // The name of the file id is removed, a symbolic link's alone, where it
  // is still that file (see the platform's remove_name_of). A disk of its
  // own removes nothing.
  virtual removal remove_name_of(const std::string&, const file_id&) { return removal::failed; }
  // A reader of what reached the output file, from its start; false where
  // the output cannot be read back (a FIFO, a device).
  virtual bool read_back(disk_file& out, std::unique_ptr<disk_file>& back);
  // The output just opened, cut to length 0 (a file; nothing else has a length).
  virtual bool cut_to_nothing(disk_file& out);
  // Up to n bytes of the regular file in to out, from their offsets, the
  // fastest way there is; copied counts those that reached out. done: all
  // n, or fewer where in ended or the fast way was refused (a disk with no
  // fast way copies none).
  virtual copy_end copy_blocks(disk_file& in, disk_file& out, long long n, long long& copied);
  // Space for n more bytes of out, asked for now, made once written.
  virtual void reserve(disk_file& out, long long n);
  // What the reservation holds past the bytes written, given back.
  virtual bool release(disk_file& out);
  // What out holds from at on taken back; the next write goes there.
  virtual bool take_back(disk_file& out, long long at);
  // The set about to be read, for the system to bring in ahead of the
  // copy; the copy stands at byte at of piece k.
  virtual void read_ahead_start(const std::vector<std::string>& names, const std::vector<long long>& sizes);
  virtual void read_ahead_at(int k, long long at);

  // The system's words for the failure of the call just made: taken
  // first, before anything else can change it.
  virtual std::string cause() { return "failed"; }
  // That call failed for want of room (a full disk or quota, a file at its
  // limit), not for another cause.
  virtual bool out_of_room() { return false; }
};

// The system's own disk, through the platform.
struct system_disk : disk {
  bool list_dir(const std::string& dir, std::vector<std::string>& names) override;
  open_result look(const std::string& name, file_id& id, std::string& why) override;
  std::string working_dir() override;
  bool read_text(const std::string& name, std::size_t limit, std::string& text, std::string& why) override;
  bool has_other_names(const std::string& name) override;
  std::string link_target(const std::string& name) override;
  long same_file_among(const std::vector<std::string>& names, const file_id& id) override;
  bool stdout_id(file_id& id) override;
  bool stderr_id(file_id& id) override;
  open_result open_read(const std::string& name, std::unique_ptr<disk_file>& f) override;
  bool written_elsewhere(const std::string& name) override;
  create_result open_create(const std::string& name, std::unique_ptr<disk_file>& f) override;
  bool open_stdout(std::unique_ptr<disk_file>& f) override;
  std::string temporary_name(const std::string& name) override;
  bool replaces(disk_file& out, file_id& id) override;
  bool put_in_place(disk_file& out, std::string& joined_at) override;
  bool make_lasting(disk_file& out) override;
  removal remove_name_of(const std::string& name, const file_id& id) override;
  bool read_back(disk_file& out, std::unique_ptr<disk_file>& back) override;
  bool cut_to_nothing(disk_file& out) override;
  copy_end copy_blocks(disk_file& in, disk_file& out, long long n, long long& copied) override;
  void reserve(disk_file& out, long long n) override;
  bool release(disk_file& out) override;
  bool take_back(disk_file& out, long long at) override;
  void read_ahead_start(const std::vector<std::string>& names, const std::vector<long long>& sizes) override;
  void read_ahead_at(int k, long long at) override;
  std::string cause() override;
  bool out_of_room() override;
};

// Another disk as a test of a set sees it: everything about the set read
// from it as a join reads it, nothing written anywhere. The output is a
// file that keeps no byte; with no fast way to copy, the join reads every
// block through its own buffer; there is no temporary, no reservation,
// and no reading ahead (the system's helpers for that end with an output
// of its own).
struct dry_disk : disk {
  explicit dry_disk(disk& real) : real_(real) {}
  bool list_dir(const std::string& dir, std::vector<std::string>& names) override;
  open_result look(const std::string& name, file_id& id, std::string& why) override;
  std::string working_dir() override;
  bool read_text(const std::string& name, std::size_t limit, std::string& text, std::string& why) override;
  bool has_other_names(const std::string& name) override;
  std::string link_target(const std::string& name) override;
  long same_file_among(const std::vector<std::string>& names, const file_id& id) override;
  bool stdout_id(file_id& id) override;
  bool stderr_id(file_id& id) override;
  open_result open_read(const std::string& name, std::unique_ptr<disk_file>& f) override;
  bool written_elsewhere(const std::string& name) override;
  create_result open_create(const std::string& name, std::unique_ptr<disk_file>& f) override;
  bool cut_to_nothing(disk_file& out) override;
  bool take_back(disk_file& out, long long at) override;
  std::string cause() override;
  bool out_of_room() override;

private:
  disk& real_;
};

// One open index file.
//
// `GSobjIndexFile` is the base of every index format's file: its disk file and its tags. The
// base gives what the formats share: the file's name and folder, opening or creating the disk
// file, pages read and written with the table's scrambling applied in 512-byte pieces, the
// file's lock with its timed retries, the tag list and lookup by name, renaming, the record
// upkeep of every tag, and re-scrambling with a new key. A format supplies its tags, page
// allocation and rebuilding. The table handler owns its open index files, numbered by slot,
// locks them around record writes and asks them for the upkeep after each write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/files/collection.h"
#include "engine/table/dbf_table.h"

namespace engine {

class GSO_DiskFile;
class GSO_dBaseFld;
class GSobjIndexTag;

class GSobjIndexFile {
 public:
  // A file without disk file and tags; exact match from the table (true without one).
  explicit GSobjIndexFile(GSO_dBaseFld* table = nullptr);
  GSobjIndexFile(const GSobjIndexFile&) = delete;
  GSobjIndexFile& operator=(const GSobjIndexFile&) = delete;
  // Frees the tags (each writes its path and header), then the disk file.
  virtual ~GSobjIndexFile();

  // Format operations; the base answers false, -1 or nothing.
  virtual bool TagAdd(std::string_view name, std::string_view key_text, std::string_view for_text, bool ascending,
                      bool unique);
  virtual bool TagDelete(std::string_view name);
  // To the table's report when there is a table, else the engine error routine.
  virtual void ReportError(int32_t code, int32_t subcode, const std::string& info);
  // The address of a new page at the end of the file; -1 in the base.
  virtual int32_t PageAllocate();
  virtual int32_t FreePageReset();
  // Reads `count` bytes at the byte address, unscrambled for a scrambled table; true when all
  // of them were read.
  virtual bool PageRead(int32_t address, void* buffer, int32_t count);
  // Writes `count` bytes at the byte address, scrambled for a scrambled table (the caller's
  // buffer stays plain).
  virtual bool PageWrite(int32_t address, const void* buffer, int32_t count);
  virtual void Reindex();
  // Renames the disk file, keeping the file's own extension.
  virtual bool Rename(std::string_view new_name);
  // Brings every tag up to date for the record just written (`is_new` after an append).
  virtual bool RecordKeysUpdate(int32_t record_number, bool is_new);
  virtual bool ChangedByOther();
  virtual void SetLockProtocol(TgsLokProtocol protocol);
  // Re-scrambles every whole 512-byte block from the table's read key to its write key.
  virtual void ChangeKey();

  // The disk file, null when the file could not be opened. Inline: every seek asks at each level
  // whether the file keeps its pages.
  GSO_DiskFile* DiskFile() const { return disk_file_.get(); }
  // Locks the index file by its protocol, retrying for the engine's lock time; true at once
  // for a file opened exclusively. Raises "Error %s in Lock of %s" when it gives up.
  virtual bool FileLock();

  // Opens or creates the disk file for the name (trimmed, upper case, with the extension when
  // it has none, in the table's folder when it names none); null when there is no such file.
  std::unique_ptr<GSO_DiskFile> DiskFileOpen(std::string_view name, std::string_view default_extension,
                                             bool read_write, bool shared, bool create, bool overwrite);
  // Whether the part of `path` after its last folder is this file's name, letter case aside.
  bool NameMatches(std::string_view path) const;
  int32_t TagCount() const { return tags_.Count(); }
  GSobjIndexTag* TagByName(std::string_view name) const;
  GSobjIndexTag* TagByIndex(int32_t position) const;

  // The file's branch entries carry record numbers, and equal keys are ordered by them.
  bool RecordsInBranches() const { return records_in_branches_; }
  GSO_dBaseFld* Table() const { return table_; }
  const std::string& FileName() const { return file_name_; }
  bool IsOpen() const { return open_; }
  TgsLokProtocol LockProtocol() const { return lock_protocol_; }
  bool exact_match = true;

 protected:
  // Frees the tags. A format's destructor calls it first: a tag writes its pages through the
  // format's page allocation, which the base's destructor can no longer reach.
  void FreeTags() { tags_.FreeAll(); }

  std::string file_name_;  // without folder, upper case, with extension
  TgsCollection<GSobjIndexTag> tags_;
  GSO_dBaseFld* table_;
  std::unique_ptr<GSO_DiskFile> disk_file_;
  bool records_in_branches_ = false;
  int32_t next_free_page_ = -1;  // -1: to be taken from the file size
  bool open_ = false;
  TgsLokProtocol lock_protocol_ = TgsLokProtocol::Default;
  int32_t record_lock_base_ = 0x7FFFFFFE;
  int32_t file_region_offset_ = 0x40000000;
  int32_t file_region_length_ = 0x3FFFFFFF;

 private:
  void Scramble(const std::string& key, const char* source, char* target, int32_t count) const;
};

}  // namespace engine

// One file output while it is written: checked, claimed, and written under its temporary name
// (or straight into a FIFO or device).
#pragma once
#include <cstdio>
#include <string>

#include "host/outputs/output_claim.h"
#include "host/outputs/temporary.h"

// One file output while it is written: its name claimed, its bytes going to a temporary beside
// it (or straight into a FIFO or device), which goes again (with the claim) unless it is handed
// on or renamed into place.
class ClaimedFile {
 public:
  ClaimedFile() = default;
  ~ClaimedFile() { Drop(); }
  ClaimedFile(const ClaimedFile&) = delete;
  ClaimedFile& operator=(const ClaimedFile&) = delete;
  // Checks `path`, claims it and opens its temporary with fdopen's `mode`; false with `error`
  // (naming `option` and `path`, nothing left behind) when it cannot.
  bool Open(const char* option, const std::string& path, const char* mode, std::string* error);
  std::FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temporary_path() const { return temp_.path; }
  // Written straight to a FIFO or device: not seekable, nothing to rename.
  bool direct() const { return direct_; }
  // Flushes the file and syncs it to the disk, keeping it open: 0, or the errno of the failure.
  int Sync();
  // Flushes, syncs and closes the temporary: 0, or the errno of a failure.
  int CloseFile();
  // The closed, complete temporary goes to the end of the run (AddPendingFile); a direct
  // output is complete as it is.
  void HandOver(const char* option);
  // Renames the closed temporary to its name now: 0, or the errno of the failure.
  int RenameNow();
  // The temporary has been renamed into place: its name is no longer removed.
  void ForgetTemporary();
  // Closes and removes the temporary and lets the claim go.
  void Drop();

 private:
  std::string path_;
  Temporary temp_;
  OutputClaim claim_;
  std::FILE* file_ = nullptr;
  bool direct_ = false;
};

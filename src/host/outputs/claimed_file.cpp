// A file output while it is written.
#include "host/outputs/claimed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/outputs/output_target.h"
#include "host/outputs/pending_outputs.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/shown_name.h"

// Carries one output from its path to its end. Open leaves a stdio stream in file_; the caller
// writes, calls CloseFile, then HandOver or RenameNow. Until one of these succeeds, Drop, which
// the destructor also calls, undoes everything. An open descriptor has one holder at a time: fd,
// temp_.fd or file_.
bool ClaimedFile::Open(const char* option, const std::string& path, const char* mode,
                       std::string* error) {
  Drop();
  Target target;
  if (!CheckOutputTarget(option, path, true, &target, &path_, error)) return false;
  direct_ = target == Target::kDirect;
  int fd = -1;
  if (direct_) {
    if (!claim_.TakeDirect(option, path_, error)) return false;
    int named = DescriptorNamed(path_);
    // A duplicate, numbered 3 or above, so that closing the stream leaves the caller's own
    // descriptor open.
    fd = named >= 0 ? fcntl(named, F_DUPFD_CLOEXEC, 3)
                    : open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    // Bytes that are not text would garble a terminal and could work its controls.
    if (fd >= 0 && std::strchr(mode, 'b') != nullptr && isatty(fd)) {
      close(fd);
      *error = OptionPrefix(option) + "cannot write " + ShownName(path_) +
               ": it is a terminal (send it to a file or a pipe)";
      Drop();
      return false;
    }
  } else {
    if (!claim_.TakeFile(option, path_, error)) return false;
    int err = 0;
    if (MakeTemporary(path_, nullptr, &temp_, &err)) {
      fd = temp_.fd;
    } else {
      // The message below reads errno, whichever step failed.
      errno = err;
    }
  }
  if (fd >= 0) file_ = fdopen(fd, mode);
  if (file_ == nullptr) {
    *error = WriteFailure(option, path_, errno);
    if (fd >= 0) close(fd);
    // Closed just above: Drop must not meet the stale number in temp_.
    temp_.fd = -1;
    Drop();
    return false;
  }
  temp_.fd = -1;  // the FILE has it
  return true;
}

int ClaimedFile::Sync() {
  if (file_ == nullptr) return 0;
  if (std::fflush(file_) != 0) return errno != 0 ? errno : EIO;
  // An earlier write's failure stays in the stream's flag, though this flush succeeds.
  if (std::ferror(file_)) return EIO;
  // A FIFO has nothing to sync, and fsync fails on it.
  if (!direct_ && fsync(fileno(file_)) != 0) return errno;
  return 0;
}

int ClaimedFile::CloseFile() {
  if (file_ == nullptr) return 0;
  int err = Sync();
  // The first failure is kept: EIO from Sync, then ENOSPC here, returns EIO.
  if (std::fclose(file_) != 0 && err == 0) err = errno;
  file_ = nullptr;
  return err;
}

void ClaimedFile::HandOver(const char* option) {
  if (direct_) {
    claim_.Release();
    return;
  }
  AddPendingFile(option, std::move(temp_), path_, std::move(claim_));
  temp_ = Temporary{};  // the temporary is the end of the run's now
}

int ClaimedFile::RenameNow() {
  if (direct_) {
    claim_.Release();
    return 0;
  }
  // On failure temp_ and the claim stay, so Drop can still clean up.
  if (std::rename(temp_.path.c_str(), path_.c_str()) != 0) return errno;
  ForgetPath(temp_.slot);
  temp_ = Temporary{};
  claim_.Release();
  return 0;
}

void ClaimedFile::ForgetTemporary() {
  ForgetPath(temp_.slot);
  temp_.slot = -1;
}

void ClaimedFile::Drop() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  RemoveTemporary(&temp_);
  temp_ = Temporary{};
  claim_.Release();
}

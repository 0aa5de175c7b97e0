// Files the run writes, kept whole: each is written under a temporary name unique to the
// process, in the folder of the name asked for, and renamed over that name only when the run
// has finished and every output is complete. A lock beside the name (NAME.lock, held with
// flock(2) for as long as the run writes; the kernel lets it go when the process dies) tells a
// second run asking for the same name that it is taken, before it starts its show. The
// temporaries and locks are also kept in plain storage so that a signal handler can remove them.
#pragma once
#include <cstdio>
#include <string>
#include <utility>

// "<path>.<pid>.part": the temporary beside `path`; `tag` goes before ".part" when one output
// needs several ("r.mkv.1234.video.part").
std::string TemporaryPath(const std::string& path, const char* tag = nullptr);

// A path to remove if the process is stopped by a signal: a file, a folder of files made by this
// run (emptied and removed), or a folder made by this run (removed if it is empty). Returns a
// slot for ForgetPath, or -1 when the table is full or the path too long (it is then not removed
// by a signal).
enum class Remove { kFile, kFolderOfFiles, kFolderIfEmpty };
int RememberPath(const std::string& path, Remove how = Remove::kFile);
void ForgetPath(int slot);
// From a signal handler (or before a restart): removes every remembered path, files first, then
// the folders (async-signal-safe).
void RemoveRememberedPaths();
// Empties a folder of plain files and removes it (async-signal-safe).
void RemoveFolderOfFiles(const char* path);

// `option: path: reason` from errno: the one form of every write failure.
std::string WriteFailure(const char* option, const std::string& path, int err);

// The run's claim on one output name.
class OutputClaim {
 public:
  OutputClaim() = default;
  ~OutputClaim() { Release(); }
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;
  OutputClaim(OutputClaim&& other) noexcept { *this = std::move(other); }
  OutputClaim& operator=(OutputClaim&& other) noexcept;
  // Takes the lock `lock_path`. False with `error` when another run holds it ("`subject` is
  // being written by another run") or the lock cannot be made there (the folder is missing or
  // cannot be written: the output could not be written either).
  bool Take(const char* option, const std::string& subject, const std::string& lock_path,
            std::string* error);
  // Removes the lock and lets it go (the output is complete or dropped).
  void Release();

 private:
  std::string lock_path_;
  int fd_ = -1;
  int slot_ = -1;
};

// False with `error` when `path` is a folder (the finished file could not replace it).
bool CheckNotAFolder(const char* option, const std::string& path, std::string* error);

// One file output while it is written: its name claimed, its bytes going to a temporary beside
// it, which goes again (with the claim) unless it is handed on or renamed into place.
class ClaimedFile {
 public:
  ClaimedFile() = default;
  ~ClaimedFile() { Drop(); }
  ClaimedFile(const ClaimedFile&) = delete;
  ClaimedFile& operator=(const ClaimedFile&) = delete;
  // Checks that `path` is no folder, claims it and opens its temporary with fopen's `mode`;
  // false with `error` (naming `option` and `path`, nothing left behind) when it cannot.
  bool Open(const char* option, const std::string& path, const char* mode, std::string* error);
  std::FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temporary_path() const { return temp_path_; }
  // Closes the temporary: 0, or the errno of a failed close.
  int CloseFile();
  // The closed, complete temporary goes to the end of the run (AddPendingFile).
  void HandOver(const char* option);
  // Renames the closed temporary to its name now: 0, or the errno of the failure.
  int RenameNow();
  // Closes and removes the temporary and lets the claim go.
  void Drop();

 private:
  std::string path_, temp_path_;
  OutputClaim claim_;
  int temp_slot_ = -1;
  std::FILE* file_ = nullptr;
};

// An output complete under its temporary name, waiting for the end of the run.
class PendingOutput {
 public:
  virtual ~PendingOutput() = default;
  // Renames it into place; false with `error` when that fails (it is then removed).
  virtual bool Commit(std::string* error) = 0;
  // Removes it: the run did not finish, or another output failed.
  virtual void Discard() = 0;
  // The option and the name asked for, for the line that says it was not written.
  virtual std::string Describe() const = 0;
};

// A file complete under its temporary name (remembered in `temp_slot`): renamed to `path` at
// the end of the run, with its claim let go then. The writer itself may go before that.
void AddPendingFile(const char* option, const std::string& temp, int temp_slot,
                    const std::string& path, OutputClaim claim);
// Called by each output as it completes (the output stays until the end of the run). Nothing is renamed into place until the process entry
// settles them all at once.
void AddPendingOutput(PendingOutput* output);
// Renames every pending output into place (signals that end the run are held back meanwhile,
// so a stop cannot leave some renamed and others not); false with the failures in `errors`.
bool CommitPendingOutputs(std::string* errors);
// Removes every pending output; `notes` gets a line for each: "OPTION: NAME was not written:
// why". Returns how many there were.
int DiscardPendingOutputs(const std::string& why, std::string* notes);

// A failure while the show runs (a full disk, an encoder that died): the output keeps its own
// message for the end; the process entry stops the show at the next frame.
void NoteOutputFailed();
bool AnOutputFailed();

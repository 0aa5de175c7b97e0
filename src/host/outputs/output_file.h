// Files the run writes, kept whole. Each is written under a temporary name beside the name
// asked for, made by this run alone (O_CREAT|O_EXCL|O_NOFOLLOW, with a random part nobody can
// guess: ".NAME.RANDOM.velmora-part"), and renamed over that name only when the run has
// finished and every output is complete, all of them in one step. A lock beside the name
// (".NAME.velmora-lock", held with flock(2) for as long as the run writes; the kernel lets it go
// when the process dies) tells a second run asking for the same name that it is taken, before
// it starts its show; a folder of frames holds its own (".velmora-frames-lock"). Names with
// those endings are the program's own and refused as outputs. The temporaries and locks are
// also kept in plain storage so that a signal handler can remove them.
//
// An output that names a FIFO or a device (or a name under /dev or /proc) is written to
// directly: there is nothing to rename there, and nothing to replace.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <utility>

// The name as a message shows it: as it is, or in double quotes with C escapes when it holds a
// control character (a newline in a name cannot split a message line) or a quote.
std::string ShownName(const std::string& path);

// `option: cannot write PATH: reason` from errno: the one form of every write failure.
std::string WriteFailure(const char* option, const std::string& path, int err);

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

// The signals that end a run held back for a scope: a file made and remembered, a child started
// and recorded, the outputs renamed into place, each as one step a stop cannot split.
class HoldEndingSignals {
 public:
  HoldEndingSignals();
  ~HoldEndingSignals();
  HoldEndingSignals(const HoldEndingSignals&) = delete;
  HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;
  // The mask from before, for a child to put back after fork.
  const sigset_t& before() const { return before_; }

 private:
  sigset_t before_;
};

// Whether `name` (the last part of a path) is one the program keeps for its temporaries and
// locks.
bool IsOwnName(const std::string& name);

// A file made by this run beside `path` under a random name (`tag` before the ending when one
// output needs several), open for writing, remembered for removal by a signal.
struct Temporary {
  std::string path;
  int fd = -1;
  int slot = -1;
};
// False with the errno in `err` (nothing made).
bool MakeTemporary(const std::string& path, const char* tag, Temporary* made, int* err);
// Closes (if open) and removes it.
void RemoveTemporary(Temporary* temp);
// A folder made by this run beside `path` (or inside it, for `inside`) under a random name,
// remembered as a folder of files; false with the errno in `err`.
bool MakeTemporaryFolder(const std::string& path, const char* tag, std::string* made, int* slot,
                         int* err);

// What an output's name is: absent or a regular file (written under a temporary name and
// renamed over it), or a FIFO or device written to directly.
enum class Target { kReplaced, kDirect };
// Checks an output's name before the show: not the program's own name, not a folder, not the
// running program or its standard input, and (unless `direct_ok`) not a special file. False
// with `error` (one line) when it cannot be an output.
bool CheckOutputTarget(const char* option, const std::string& path, bool direct_ok, Target* target,
                       std::string* error);

// A lock file held with flock(2): made by this run, or one left by a run that has ended, which
// is replaced by one of this run's own. Removed only by the run that holds it.
class HeldLock {
 public:
  HeldLock() = default;
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  HeldLock(HeldLock&& other) noexcept { *this = std::move(other); }
  HeldLock& operator=(HeldLock&& other) noexcept;
  // 0 when taken; EWOULDBLOCK when another run holds it; ENOLCK when something that is not a
  // lock is under the name; another errno when it cannot be made.
  int Take(const std::string& lock_path);
  void Release();
  // The lock's folder was renamed: this is its name now.
  void Moved(const std::string& lock_path) { path_ = lock_path; }
  bool held() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
};

// The run's claim on one output: its name among the run's other outputs (the same name twice in
// one run is refused as such), and its lock against other runs.
class OutputClaim {
 public:
  OutputClaim() = default;
  ~OutputClaim() { Release(); }
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;
  OutputClaim(OutputClaim&& other) noexcept { *this = std::move(other); }
  OutputClaim& operator=(OutputClaim&& other) noexcept;
  // A file: its lock ".NAME.velmora-lock" beside it, and no folder of frames around it. False
  // with `error` when the run has the name already, another run holds it ("`path` is being
  // written by another run"), or the lock cannot be made there (the output could not be
  // written either).
  bool TakeFile(const char* option, const std::string& path, std::string* error);
  // A FIFO or device: only its place among the run's outputs.
  bool TakeDirect(const char* option, const std::string& path, std::string* error);
  // A folder of frames (which exists): its lock inside it, and no other run's file being written
  // in it.
  bool TakeFolder(const char* option, const std::string& dir, std::string* error);
  // Removes the lock and lets the name go (the output is complete or dropped).
  void Release();

 private:
  HeldLock lock_;
  int entry_ = -1;  // the name among the run's outputs
};

// A name given by a temporary of this run: renamed over `path`, with what was there kept aside
// until the run's outputs are all in place, so that a failure can put it back.
class PlacedFile {
 public:
  // 0, or the errno of the failure (nothing changed then).
  int Place(const std::string& temp, const std::string& path);
  // Puts the new file back under its temporary name and what `path` was back under it.
  void Undo();
  // Removes what was replaced.
  void Settle();

 private:
  std::string temp_, path_, kept_;
  bool placed_ = false;
};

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

// An output complete under its temporary name, waiting for the end of the run.
class PendingOutput {
 public:
  virtual ~PendingOutput() = default;
  // Puts it into place, keeping what it replaces until Settle; false with `error` when that
  // fails (nothing of it is in place then).
  virtual bool Commit(std::string* error) = 0;
  // After its Commit, when a later output's failed: puts back what was there before.
  virtual void Undo() = 0;
  // Every output is in place: removes what they replaced, and says what was written.
  virtual void Settle() = 0;
  // Removes it: the run did not finish, or another output failed.
  virtual void Discard() = 0;
  // The option and the name asked for, for the line that says it was not written.
  virtual std::string Describe() const = 0;
};

// A file complete under its temporary name: renamed to `path` at the end of the run, with its
// claim let go then. The writer itself may go before that.
void AddPendingFile(const char* option, Temporary temp, const std::string& path, OutputClaim claim);
// Called by each output as it completes (the output stays until the end of the run). Nothing
// is renamed into place until the process entry settles them all at once.
void AddPendingOutput(PendingOutput* output);
// Puts every pending output into place as one step: the signals that end a run are held back
// meanwhile, a failure puts back what the ones before had replaced and removes them all (false,
// with the failures in `errors`). A stop asked for meanwhile is taken as done: the run ends
// with its outputs (StopAskedWhileCommitting).
bool CommitPendingOutputs(std::string* errors);
bool StopAskedWhileCommitting();
// Removes every pending output; `notes` gets a line for each: "OPTION: NAME was not written:
// why". Returns how many there were.
int DiscardPendingOutputs(const std::string& why, std::string* notes);

// A failure while the show runs (a full disk, an encoder that died): the output keeps its own
// message for the end; the process entry stops the show at the next frame.
void NoteOutputFailed();
bool AnOutputFailed();

// Whether the output `path` is written into the process's standard output (/dev/stdout, or the
// file or pipe it is).
bool NamesStandardOutput(const std::string& path);

// Standard output flushed and checked: empty, or the line that says why it could not be
// written ("standard output: No space left on device").
std::string StandardOutputFailure();

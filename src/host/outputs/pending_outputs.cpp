// The outputs complete under their temporary names, put into place together at the end of the
// run or not at all.
#include "host/outputs/pending_outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/outputs/held_signals.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/shown_name.h"
#include "host/outputs/signal_notes.h"

namespace {

std::vector<PendingOutput*> pending;
bool stop_asked_while_committing = false;

// A single file waiting under its temporary name.
class PendingFile : public PendingOutput {
 public:
  PendingFile(const char* option, Temporary temp, const std::string& path, OutputClaim claim)
      : option_(option), temp_(std::move(temp)), path_(path), claim_(std::move(claim)) {}
  bool Commit(std::string* error) override {
    if (int err = placed_.Place(temp_.path, path_); err != 0) {
      *error = WriteFailure(option_, path_, err);
      return false;
    }
    return true;
  }
  void Undo() override { placed_.Undo(); }
  void Settle() override {
    placed_.Settle();
    ForgetPath(temp_.slot);  // the temporary's name is gone: it is the output now
    temp_.slot = -1;
    claim_.Release();
  }
  void Discard() override {
    RemoveTemporary(&temp_);
    claim_.Release();
  }
  std::string Describe() const override { return std::string(option_) + ": " + ShownName(path_); }

 private:
  const char* option_;
  Temporary temp_;
  std::string path_;
  PlacedFile placed_;
  OutputClaim claim_;
};
std::vector<std::unique_ptr<PendingFile>> pending_files;
std::atomic<bool> output_failed{false};

}  // namespace

int PlacedFile::Place(const std::string& temp, const std::string& path) {
  temp_ = temp;
  path_ = path;
  kept_.clear();
  placed_ = false;
  struct stat st;
  bool renamed_aside = false;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // What is there gets a second name of this run's, so that `path` is never missing while
    // the new file takes its place; a file system without links has it renamed aside.
    for (int attempt = 0; attempt < 16 && kept_.empty(); ++attempt) {
      std::string name = RandomNameBeside(path, "old");
      if (link(path.c_str(), name.c_str()) == 0) {
        kept_ = name;
      } else if (errno != EEXIST) {
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
          return errno;
        }
        kept_ = name;
        renamed_aside = true;
      }
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    if (renamed_aside) {
      std::rename(kept_.c_str(), path.c_str());
    } else if (!kept_.empty()) {
      unlink(kept_.c_str());
    }
    kept_.clear();
    return err;
  }
  placed_ = true;
  return 0;
}

void PlacedFile::Undo() {
  if (!placed_) return;
  placed_ = false;
  // The new file goes back under its temporary name, and what was there comes back.
  if (std::rename(path_.c_str(), temp_.c_str()) != 0) unlink(path_.c_str());
  if (!kept_.empty()) std::rename(kept_.c_str(), path_.c_str());
  kept_.clear();
}

void PlacedFile::Settle() {
  if (!kept_.empty()) unlink(kept_.c_str());
  kept_.clear();
  placed_ = false;
}

void AddPendingOutput(PendingOutput* output) { pending.push_back(output); }

void AddPendingFile(const char* option, Temporary temp, const std::string& path,
                    OutputClaim claim) {
  pending_files.push_back(
      std::make_unique<PendingFile>(option, std::move(temp), path, std::move(claim)));
  pending.push_back(pending_files.back().get());
}

bool CommitPendingOutputs(std::string* errors) {
  HoldEndingSignals hold;
  bool ok = true;
  size_t placed = 0;
  for (; placed < pending.size(); ++placed) {
    std::string error;
    if (!pending[placed]->Commit(&error)) {
      ok = false;
      *errors += (errors->empty() ? "" : "\n") + error;
      break;
    }
  }
  if (ok) {
    ForgetUnwrittenOnSignal();  // in place: a stop from now on leaves them there
    for (PendingOutput* output : pending) output->Settle();
  } else {
    // All or nothing: what the ones before had replaced comes back.
    while (placed-- > 0) pending[placed]->Undo();
    for (PendingOutput* output : pending) output->Discard();
  }
  pending.clear();
  if (ok) {
    // A stop asked for while the outputs went into place finds the run done: it ends with them.
    sigset_t ending = EndingSignals();
    timespec now{0, 0};
    while (sigtimedwait(&ending, nullptr, &now) > 0) stop_asked_while_committing = true;
  }
  return ok;
}

bool StopAskedWhileCommitting() { return stop_asked_while_committing; }

int DiscardPendingOutputs(const std::string& why, std::string* notes) {
  int count = static_cast<int>(pending.size());
  for (PendingOutput* output : pending) {
    output->Discard();
    *notes += (notes->empty() ? "" : "\n") + output->Describe() + " was not written: " + why;
  }
  pending.clear();
  return count;
}

void NoteOutputFailed() { output_failed.store(true); }
bool AnOutputFailed() { return output_failed.load(); }

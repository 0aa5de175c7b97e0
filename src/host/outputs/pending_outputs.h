// The run's outputs, each complete under its temporary name, renamed over the names asked for
// only when the run has finished and every output is complete, all of them in one step; a
// failure on the way puts back what the ones before had replaced.
#pragma once
#include <string>

#include "host/outputs/output_claim.h"
#include "host/outputs/temporary.h"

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

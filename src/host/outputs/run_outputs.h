// The run's file outputs in one owner: --frames, --trace, --record and --wav are opened here as
// the command line asks, handed to the seek gate in one stated order, started afresh after a
// jump back, finished, abandoned and dropped on quitting here, and nowhere else. The live
// session's frame sink is not among them: the live set-up hands it to the gate itself.
//
// The order, kept by every step:
// - opened: frames, trace, recording (it passes the trace events on to the trace writer), WAV;
//   a failure stops there and drops what was opened;
// - each frame: frames, recording, then the stop for a failed output, which must see the frame
//   after every output that may fail on it;
// - each sound buffer: recording, WAV;
// - each trace event: the recording when there is one (the gate has one trace slot), else the
//   trace writer;
// - finished: the recording (its progress line ends before the text's last line), the text,
//   frames, WAV, and the trace of a finished run; then all of them renamed into place together
//   or all dropped; the trace of a run that did not finish is closed last, its last line saying
//   how the run ended;
// - named when dropped by quitting (frames, WAV, trace) and, once they are open, by a signal
//   (recording, frames, WAV, trace: signal_notes.h).
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/outputs/frames_writer.h"
#include "host/outputs/recorder.h"
#include "host/outputs/trace_writer.h"
#include "host/outputs/wav_writer.h"
#include "host/shared/options.h"
#include "pc/sinks.h"

class RunOutputs {
 public:
  RunOutputs();
  ~RunOutputs();
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  // Called once by the process entry before the show, after the gate is installed: opens every
  // output `options` asks for and hands them to the gate. False with `error` (nothing left
  // behind) when one cannot be written.
  bool Open(const Options& options, std::string* error);
  // Before the show runs again from power-on (a jump back): every output starts afresh, from
  // the point on. False with `error` when one cannot be opened again.
  bool RunAgain(std::string* error);
  // At exit with the show's exit code, after the live run has given the screen back:
  // `end_text` prints what the text output still holds. Each output is completed; only when
  // the show ran to its end and every output is complete are they all renamed into place,
  // otherwise none is and a line says so for each. False when an output could not be written
  // (each failure has been reported).
  bool Finish(int exit_code, void (*end_text)());
  // The viewer quit: everything being written is dropped, and a line for each says so.
  void Quit();
  // A failure before the show: everything opened is dropped.
  void Abandon();

  // The viewer's capture while watching: a lossless recording of the graphics frames and the
  // card's sound from the next frame on, into the videos folder under a name of its own. Start
  // gives the file's absolute path, or false with `error`; Stop completes it (false with
  // `error`, nothing left behind, when it could not be) and gives its path. Stop without a
  // capture is false with `error` empty. A capture still going at the end of the run, a quit
  // or a jump is stopped by the live run first.
  bool StartCapture(std::string* path, std::string* error);
  bool StopCapture(std::string* path, std::string* error);
  bool Capturing() const { return capture_ != nullptr; }

  // Whether an output `options` asks for is written into the process's standard output (then
  // the text of the show goes nowhere).
  static bool WriteIntoStandardOutput(const Options& options);
  // From the handler of an ending signal (async-signal-safe): the encoder stopped and the
  // pictures halted, so that the remembered temporaries can be removed.
  static void AbortFromSignal();

 private:
  std::vector<std::pair<const char*, std::string>> NamedOutputs() const;
  class FailedOutputStop;
  class Capture;
  bool OpenFrames(std::string* error);
  bool OpenTrace(std::string* error);
  bool OpenWav(std::string* error);
  // Hands the outputs to the gate in the order above.
  void Route();

  Options options_;
  std::unique_ptr<FramesWriter> frames_;
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<FailedOutputStop> stop_;
  std::unique_ptr<Capture> capture_;
  int captures_ = 0;
};

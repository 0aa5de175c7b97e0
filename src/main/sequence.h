// The show's sequence: its fourteen steps in the order the program runs them, each with the
// name the trace gives it, the short name a viewer sees and the procedure that runs it.
#pragma once

struct ShowPart {
  const char* event;  // the trace event that marks it: "enter" for a part, "release" for the pool
  const char* name;   // the trace name: "RunPlasma", "RunBiglogo(3)", "ParticlePool"
  const char* title;  // the short name: "Plasma", "Logo interlude 3"
  void (*entry)();    // runs the step (a part returns when it is over)
};
inline constexpr int kShowPartCount = 14;
extern const ShowPart ShowParts[kShowPartCount];

// Runs one step as the sequence does: a part between its "enter" and "leave" trace lines, the
// release followed by its own line.
void RunShowPart(const ShowPart& part);

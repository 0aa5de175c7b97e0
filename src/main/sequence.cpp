// The show's sequence as one table: what VelmoraMain runs and what seeking to a part looks for.
#include "main/sequence.h"

#include <string_view>

#include "parts/biglogo.h"
#include "parts/boing.h"
#include "parts/credits.h"
#include "parts/dots3d.h"
#include "parts/ending.h"
#include "parts/gouraud.h"
#include "parts/ifs.h"
#include "parts/intro.h"
#include "parts/plasma.h"
#include "pc/trace.h"
#include "system/runtime.h"
#include "system/show_data.h"

namespace {

// The particles are needed no more once the last interlude is over: the closing text runs
// without them.
void ReleaseParticlePool() {
  FreeMem(ParticlePool);
  ParticlePool = nullptr;
}

}  // namespace

const ShowPart ShowParts[kShowPartCount] = {
    {"enter", "RunIntro", "Opening picture", RunIntro},
    {"enter", "RunBiglogo(1)", "Logo interlude 1", [] { RunBiglogo(1); }},
    {"enter", "RunDots3d", "Dot sphere", RunDots3d},
    {"enter", "RunBiglogo(2)", "Logo interlude 2", [] { RunBiglogo(2); }},
    {"enter", "RunGouraud", "Gouraud cube", RunGouraud},
    {"enter", "RunBiglogo(3)", "Logo interlude 3", [] { RunBiglogo(3); }},
    {"enter", "RunPlasma", "Plasma", RunPlasma},
    {"enter", "RunBiglogo(4)", "Logo interlude 4", [] { RunBiglogo(4); }},
    {"enter", "RunIfs", "IFS fractal", RunIfs},
    {"enter", "RunBoing", "Bouncing particles", RunBoing},
    {"enter", "RunCredits", "Credits", RunCredits},
    {"enter", "RunBiglogo(5)", "Logo interlude 5", [] { RunBiglogo(5); }},
    {"release", "ParticlePool", "Particle pool released", ReleaseParticlePool},
    {"enter", "RunEnding", "Closing text", RunEnding},
};

void RunShowPart(const ShowPart& part) {
  if (std::string_view(part.event) == "enter") {
    pc::Trace("enter", part.name);
    part.entry();
    pc::Trace("leave", part.name);
  } else {
    part.entry();
    pc::Trace(part.event, part.name);
  }
}

// The window's seek-bar thumbnails are made by the program itself: started again as a child
// of a live run in a window, it runs the same show headless and silent, at the lowest priority
// on one processor, and sends a thumbnail of each second down a pipe as soon as it is drawn.
// It writes no file, ends with its parent, and stops once the last second's thumbnail is sent.
// The mode is not an option: the parent names the pipe in the child's environment.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "host/shared/options.h"
#include "pc/soundcard.h"

// Called first by the process entry: the pipe's descriptor when this run is a thumbnail maker
// (the environment names a pipe and this process's parent), else -1. The environment's entry
// is removed either way.
int TakeThumbnailPipe();
// Called once the options are read, in a thumbnail maker: lowers its priority, keeps it to one
// processor, has it end with its parent, and gives it the frame sink that sends the
// thumbnails into `fd`. The run ends (as the show's end) when the last one is sent or the
// parent no longer reads.
void BecomeThumbnailMaker(int fd);

// The command line of the maker for a run with `options` that has read `lines` at its
// dialogue and plays on `card`: the same machine, memory, card and lines, headless, no output.
std::vector<std::string> ThumbnailMakerArgs(const Options& options,
                                            const std::vector<std::string>& lines,
                                            pc::SoundCardKind card);
// Starts the maker with `args` (the program's own file again): the pipe's read end in `fd`
// (close-on-exec, not blocking) and its process in `pid`; false when it cannot start.
bool StartThumbnailMaker(const std::vector<std::string>& args, int* fd, pid_t* pid);

// The kinds of recording, named by the file's extension: what the command line accepts and the
// recorder makes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

enum class RecordFormat {
  kMkv,   // lossless H.264 in RGB and FLAC: the pictures exactly
  kMp4,   // H.264 yuv420p at 1600 x 1200 and AAC: what players and editors everywhere take
  kWebm,  // VP9 at 1600 x 1200 and Opus: open, and played by browsers and chats natively
  kGif,   // an animated GIF of a clip: every picture exact with its own palette, no sound
};

// The longest clip a GIF is made of: every picture is kept whole and there is no sound, so past
// this a file grows to hundreds of megabytes that nothing plays smoothly.
inline constexpr int kGifMaxSeconds = 30;

// The format that `path`'s extension names, or nothing.
std::optional<RecordFormat> RecordFormatOf(std::string_view path);
// The extensions a recording may have, for messages: ".mkv, .mp4 or .webm".
std::string RecordExtensions();

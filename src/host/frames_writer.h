// --frames DIR: every displayed mode-13h frame as an 8-bit indexed PNG, and frames.jsonl with
// one line per frame (text-mode frames with their 25 lines).
#pragma once
#include <cstdio>
#include <string>

#include "pc/sinks.h"

class FramesWriter : public pc::FrameSink {
 public:
  // Creates the folder; on failure `error` says why.
  bool Open(const std::string& dir, std::string* error);
  void OnFrame(const pc::Frame& frame) override;
  // Completes frames.jsonl; false (with `error`) when something could not be written.
  bool Close(std::string* error);
  // Removes the unfinished index and the picture being written (interrupted run); signal-safe.
  void Abandon();

 private:
  std::string dir_;
  std::string index_path_;
  std::FILE* index_ = nullptr;
  bool failed_ = false;
  std::string failure_;
};

// One frame as an indexed PNG (palette entry = DAC value v as (v << 2) | (v >> 4)).
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* dac, int compression_level);
// The same picture as 24-bit RGB, each pixel repeated sx times across and sy times down.
bool WriteRgbPng(const std::string& path, const uint8_t* pixels, int width, int height,
                 const uint8_t* dac, int sx, int sy);

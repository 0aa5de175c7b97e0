// The WAV file of --wav: a RIFF header whose sizes are filled in at the end, then the samples.
#include "host/outputs/wav_writer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/outputs/held_signals.h"

namespace {

constexpr int kHeaderBytes = 44;
constexpr int kDefaultRateHz = 11'025;
// About six seconds of the card's fastest stereo: far more than a disk that keeps up needs.
constexpr size_t kQueueBytes = 1 << 20;
constexpr size_t kWriteBytes = 64 << 10;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

void MakeHeader(uint8_t* h, int channels, int rate_hz, uint64_t data_bytes) {
  uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(data_bytes, 0xFFFFFFFFu - 36));
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, static_cast<uint32_t>(channels));
  Put32(h + 24, static_cast<uint32_t>(rate_hz));
  Put32(h + 28, static_cast<uint32_t>(rate_hz * channels * 2));
  Put16(h + 32, static_cast<uint32_t>(channels * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
}

}  // namespace

WavWriter::WavWriter() : queue_(kQueueBytes, kWriteBytes) {}

WavWriter::~WavWriter() { Discard(); }

bool WavWriter::Open(const std::string& path, std::string* error) {
  if (!out_.Open("--wav", path, "wb", error)) return false;
  // Written straight into a FIFO or device, the header goes first with the sizes of a stream
  // (when the format is known, at the first samples); in a file it is filled in at the end.
  header_at_ = std::ftell(out_.file());
  if (!out_.direct()) {
    uint8_t header[kHeaderBytes] = {};
    if (std::fwrite(header, 1, kHeaderBytes, out_.file()) != kHeaderBytes) Failed(errno);
    header_written_ = true;
  }
  // The thread holds the ending signals back for good (it inherits the mask), so that they reach
  // the show's thread, which stops the run.
  {
    HoldEndingSignals hold;
    writer_ = std::thread(&WavWriter::WriteQueued, this);
  }
  return true;
}

void WavWriter::WriteQueued() {
  std::vector<uint8_t> bytes(kWriteBytes);
  while (size_t n = queue_.Pop(bytes.data(), bytes.size())) {
    if (error_ != 0 || std::fwrite(bytes.data(), 1, n, out_.file()) == n) continue;
    if (errno == EPIPE) {
      // The pipe's reader went away. This thread holds SIGPIPE back, so the signal goes to
      // the process: the run ends by it, as a program writing into a closed pipe does.
      error_ = EPIPE;
      kill(getpid(), SIGPIPE);
    } else {
      Failed(errno);
    }
  }
}

void WavWriter::StopWriter(bool drop) {
  if (!writer_.joinable()) return;
  queue_.Close(drop);
  writer_.join();
}

bool WavWriter::Queue(const void* data, size_t bytes, size_t frames) {
  if (queue_.Push(data, bytes)) return true;
  dropped_frames_ = frames;
  NoteOutputFailed();
  return false;
}

void WavWriter::WriteStreamHeader(uint64_t data_bytes) {
  header_written_ = true;
  uint8_t header[kHeaderBytes];
  MakeHeader(header, channels_, rate_hz_, data_bytes);
  if (std::fwrite(header, 1, kHeaderBytes, out_.file()) != kHeaderBytes) Failed(errno);
}

void WavWriter::Failed(int err) {
  int none = 0;
  if (error_.compare_exchange_strong(none, err != 0 ? err : EIO)) NoteOutputFailed();
}

void WavWriter::OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                          pc::Picos) {
  if (out_.file() == nullptr || frames == 0 || error_ != 0) return;
  if (dropped_frames_ != 0) {
    dropped_frames_ += frames;  // the file has a gap already: it fails at the end
    return;
  }
  if (channels_ == 0) {
    channels_ = channels;
    rate_hz_ = rate_hz;
  }
  // The card plays one format from start to stop; other samples would not fit the header.
  if (channels != channels_ || rate_hz != rate_hz_) return;
  if (!header_written_) {
    // A stream's header goes first, through the queue like the samples.
    header_written_ = true;
    uint8_t header[kHeaderBytes];
    MakeHeader(header, channels_, rate_hz_, UINT64_MAX);
    if (!Queue(header, kHeaderBytes, frames)) return;
  }
  size_t values = frames * static_cast<size_t>(channels);
  bool queued = false;
  if constexpr (std::endian::native == std::endian::little) {
    queued = Queue(samples, values * sizeof(int16_t), frames);
  } else {
    std::vector<uint8_t> bytes(values * 2);
    for (size_t i = 0; i < values; ++i) Put16(&bytes[i * 2], static_cast<uint16_t>(samples[i]));
    queued = Queue(bytes.data(), bytes.size(), frames);
  }
  if (queued) frames_ += frames;
}

bool WavWriter::Close(std::string* error) {
  if (out_.file() == nullptr) return true;
  StopWriter(false);
  if (dropped_frames_ != 0) {
    *error = "--wav: cannot write " + ShownName(out_.path()) +
             ": the file took the music more slowly than the sound card played it (" +
             std::to_string(dropped_frames_.load()) + " sample frames were not written)";
    Discard();
    return false;
  }
  if (channels_ == 0) {
    channels_ = 1;
    rate_hz_ = kDefaultRateHz;
  }
  uint64_t data_bytes = frames_ * static_cast<uint64_t>(channels_) * 2;
  if (!header_written_) {
    WriteStreamHeader(data_bytes);  // a silent run into a FIFO or device: the header is exact
  } else if (error_ == 0 && header_at_ >= 0) {
    // A file (also one behind a descriptor name) gets its sizes; a pipe keeps a stream's.
    uint8_t header[kHeaderBytes];
    MakeHeader(header, channels_, rate_hz_, data_bytes);
    bool seekable = std::fseek(out_.file(), header_at_, SEEK_SET) == 0;
    if (seekable && std::fwrite(header, 1, kHeaderBytes, out_.file()) != kHeaderBytes) {
      Failed(errno);
    }
    if (!seekable && !out_.direct()) Failed(errno);
  }
  if (int closed = out_.CloseFile(); closed != 0) Failed(closed);
  if (error_ != 0) {
    *error = WriteFailure("--wav", out_.path(), error_);
    Discard();
    return false;
  }
  out_.HandOver("--wav");
  return true;
}

void WavWriter::Discard() {
  StopWriter(true);
  out_.Drop();
}

// PNG frames and their index.
#include "host/outputs/frames_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/outputs/write_all.h"
#include "pc/text.h"
#include "pc/vga.h"

namespace {

std::string PictureName(uint64_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "/frame_%06llu.png", static_cast<unsigned long long>(number));
  return text;
}

// The run's pictures, for an ending signal to halt before the staging folder is removed.
std::atomic<FramePngPipeline*> halting_pictures{nullptr};

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<uint8_t>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace


bool FramesWriter::Open(const std::string& dir, std::string* error) {
  dir_ = dir;
  if (mkdir(dir.c_str(), 0755) == 0) {
    made_dir_ = true;
    dir_slot_ = RememberPath(dir, Remove::kFolderIfEmpty);
  } else if (errno != EEXIST) {
    *error = "--frames: cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!claim_.Take("--frames", dir, dir + "/frames.lock", error)) {
    Discard();
    return false;
  }
  staging_ = TemporaryPath(dir + "/frames");
  if (mkdir(staging_.c_str(), 0755) != 0) {
    *error = WriteFailure("--frames", dir, errno);
    Discard();
    return false;
  }
  staging_slot_ = RememberPath(staging_, Remove::kFolderOfFiles);
  index_ = std::fopen((staging_ + "/frames.jsonl").c_str(), "w");
  if (index_ == nullptr) {
    *error = WriteFailure("--frames", dir + "/frames.jsonl", errno);
    Discard();
    return false;
  }
  halting_pictures.store(&pngs_);
  pngs_.Start(FramePngPipeline::DefaultWorkers(),
              [staging = staging_](uint64_t frame, const uint8_t* png, size_t size, int* err) {
                return WriteWholeFile(staging + PictureName(frame), png, size, err);
              });
  return true;
}

void FramesWriter::NoteFailedPicture() {
  uint64_t frame = 0;
  int err = 0;
  if (pngs_.Failed(&frame, &err)) Failed(dir_ + PictureName(frame), err);
}

void FramesWriter::Failed(const std::string& path, int err) {
  if (!failure_.empty()) return;
  failure_ = WriteFailure("--frames", path, err != 0 ? err : EIO);
  NoteOutputFailed();
}

void FramesWriter::OnFrame(const pc::Frame& frame) {
  if (index_ == nullptr || !failure_.empty()) return;
  long long time_ns = static_cast<long long>(frame.time_ps / 1000);
  if (frame.mode == pc::VideoMode::kMode13) {
    NoteFailedPicture();
    if (!failure_.empty()) return;
    pngs_.Submit(frame.number, frame.pixels, frame.dac);
    pictures_.push_back(frame.number);
    if (std::fprintf(index_, "{\"frame\":%llu,\"time_ns\":%lld,\"tick\":%d,\"mode\":\"13h\"}\n",
                     static_cast<unsigned long long>(frame.number), time_ns, frame.tick) < 0) {
      Failed(dir_ + "/frames.jsonl", errno);
    }
  } else {
    WriteTextLine(frame, time_ns);
  }
}

void FramesWriter::WriteTextLine(const pc::Frame& frame, long long time_ns) {
  std::string out = "{\"frame\":" + std::to_string(frame.number) +
                    ",\"time_ns\":" + std::to_string(time_ns) +
                    ",\"tick\":" + std::to_string(frame.tick) + ",\"mode\":\"text\",\"text\":[";
  for (int r = 0; r < pc::kTextRows; ++r) {
    std::string line;
    for (int c = 0; c < pc::kTextColumns; ++c) {
      line += static_cast<char>(frame.cells[r * pc::kTextColumns + c].ch);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += (r ? "," : "") + JsonString(line);
  }
  out += "]}\n";
  if (std::fwrite(out.data(), 1, out.size(), index_) != out.size()) {
    Failed(dir_ + "/frames.jsonl", errno);
  }
}

bool FramesWriter::Close(std::string* error) {
  if (index_ == nullptr) return true;
  pngs_.Finish();
  NoteFailedPicture();
  if (failure_.empty() && std::fflush(index_) != 0) Failed(dir_ + "/frames.jsonl", errno);
  if (std::fclose(index_) != 0) Failed(dir_ + "/frames.jsonl", errno);
  index_ = nullptr;
  if (!failure_.empty()) {
    *error = failure_;
    Discard();
    return false;
  }
  AddPendingOutput(this);
  return true;
}

// A folder this run made holds nothing but the run's lock and its own folder of frames: that
// folder then takes the folder's place whole, in two renames instead of one for every picture.
// It is moved beside the folder, the lock goes (the folder is empty then), and it is renamed
// over the empty folder. Should another run claim the folder in that moment, the frames go
// back in and are moved one by one under a claim taken again, or this run gives way.
FramesWriter::Placed FramesWriter::PlaceFolderWhole(std::string* error) {
  if (!made_dir_) return Placed::kNotTried;
  std::string dir = dir_;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string beside = TemporaryPath(dir, "frames");
  int beside_slot = RememberPath(beside, Remove::kFolderOfFiles);
  if (beside_slot < 0) return Placed::kNotTried;
  if (std::rename(staging_.c_str(), beside.c_str()) != 0) {
    ForgetPath(beside_slot);
    return Placed::kNotTried;
  }
  claim_.Release();
  if (std::rename(beside.c_str(), dir.c_str()) == 0) {
    ForgetPath(beside_slot);
    ForgetPath(staging_slot_);
    staging_slot_ = -1;
    return Placed::kDone;
  }
  if (claim_.Take("--frames", dir_, dir_ + "/frames.lock", error) &&
      std::rename(beside.c_str(), staging_.c_str()) == 0) {
    ForgetPath(beside_slot);
    return Placed::kNotTried;
  }
  if (error->empty()) *error = WriteFailure("--frames", dir_, errno);
  RemoveFolderOfFiles(beside.c_str());
  ForgetPath(beside_slot);
  return Placed::kFailed;
}

// The pictures first, the index last: a reader that finds frames.jsonl finds every picture it
// names.
bool FramesWriter::Commit(std::string* error) {
  switch (PlaceFolderWhole(error)) {
    case Placed::kDone:
      made_dir_ = false;  // it holds the frames now
      Discard();
      return true;
    case Placed::kFailed:
      Discard();
      return false;
    case Placed::kNotTried:
      break;
  }
  auto name = PictureName;
  size_t moved = 0;
  std::string failure;
  while (moved < pictures_.size()) {
    std::string picture = name(pictures_[moved]);
    if (std::rename((staging_ + picture).c_str(), (dir_ + picture).c_str()) != 0) {
      failure = WriteFailure("--frames", dir_ + picture, errno);
      break;
    }
    ++moved;
  }
  if (failure.empty() &&
      std::rename((staging_ + "/frames.jsonl").c_str(), (dir_ + "/frames.jsonl").c_str()) != 0) {
    failure = WriteFailure("--frames", dir_ + "/frames.jsonl", errno);
  }
  if (!failure.empty()) {
    // The pictures already moved go too: no frame of a run without its index.
    for (size_t i = 0; i < moved; ++i) unlink((dir_ + name(pictures_[i])).c_str());
    *error = failure;
    Discard();
    return false;
  }
  made_dir_ = false;  // it holds the frames now
  Discard();
  return true;
}

void FramesWriter::Discard() {
  pngs_.Finish();  // no picture is written into the folder while it goes
  if (halting_pictures.load() == &pngs_) halting_pictures.store(nullptr);
  if (index_ != nullptr) {
    std::fclose(index_);
    index_ = nullptr;
  }
  if (staging_slot_ >= 0) {
    RemoveFolderOfFiles(staging_.c_str());
    ForgetPath(staging_slot_);
    staging_slot_ = -1;
  }
  pictures_.clear();
  claim_.Release();
  if (dir_slot_ >= 0) {
    if (made_dir_) rmdir(dir_.c_str());
    ForgetPath(dir_slot_);
    dir_slot_ = -1;
  }
}

void HaltPicturesFromSignal() {
  if (FramePngPipeline* p = halting_pictures.load()) p->HaltFromSignal();
}

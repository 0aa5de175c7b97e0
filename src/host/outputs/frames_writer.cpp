// PNG frames and their index.
#include "host/outputs/frames_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "host/outputs/held_signals.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/temporary.h"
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

constexpr int kSyncThreads = 64;

// A picture into a new file, its way to the disk started at once (without waiting for it), so
// that syncing the pictures at the end finds most of them there already.
bool WritePicture(const std::string& path, const uint8_t* png, size_t size, int* err) {
  // Only ever a new name: nothing planted under it is followed or written over.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 || !WriteAll(fd, png, size)) {
    *err = errno;
    if (fd >= 0) close(fd);
    return false;
  }
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (close(fd) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

// The file at `path`, written by this run, on the disk; 0 or the errno.
int SyncFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fdatasync(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
}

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

namespace {

constexpr const char* kIndex = "/frames.jsonl";

// The earlier run's files in `dir`: its index and the pictures it names, those that are there as
// plain files. Nothing else in the folder is the run's to move or remove.
std::vector<std::string> EarlierRunIn(const std::string& dir) {
  std::vector<std::string> names;
  auto plain = [&dir](const std::string& name) {
    struct stat st;
    return lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (!plain(kIndex + 1)) return names;
  names.push_back(kIndex + 1);
  std::ifstream index(dir + kIndex);
  for (std::string line; std::getline(index, line);) {
    unsigned long long number = 0;
    if (line.find("\"mode\":\"13h\"") == std::string::npos ||
        std::sscanf(line.c_str(), "{\"frame\":%llu,", &number) != 1) {
      continue;
    }
    std::string name = PictureName(number).substr(1);
    if (plain(name)) names.push_back(name);
  }
  return names;
}

bool MoveAll(const std::string& from, const std::string& to, const std::vector<std::string>& names,
             size_t* moved, std::string* failed) {
  for (*moved = 0; *moved < names.size(); ++*moved) {
    const std::string& name = names[*moved];
    if (std::rename((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0) {
      *failed = name;
      return false;
    }
  }
  return true;
}

void MoveBack(const std::string& from, const std::string& to, const std::vector<std::string>& names,
              size_t count) {
  for (size_t i = 0; i < count; ++i) {
    std::rename((to + "/" + names[i]).c_str(), (from + "/" + names[i]).c_str());
  }
}

}  // namespace

bool FramesWriter::Open(const std::string& dir, std::string* error) {
  dir_ = dir;
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  std::string last = dir_.substr(dir_.find_last_of('/') + 1);
  if (IsOwnName(last)) {
    *error = "--frames: " + ShownName(dir) +
             ": names ending in .velmora-part or .velmora-lock are the program's own";
    return false;
  }
  {
    HoldEndingSignals hold;  // made and remembered as one step
    if (mkdir(dir_.c_str(), 0755) == 0) {
      made_dir_ = true;
      dir_slot_ = RememberPath(dir_, Remove::kFolderIfEmpty);
    } else if (errno != EEXIST) {
      *error = "--frames: cannot create " + ShownName(dir) + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!claim_.TakeFolder("--frames", dir_, error)) {
    Discard();
    return false;
  }
  int made_err = 0;
  if (!MakeTemporaryFolder(dir_ + "/frames", nullptr, &staging_, &staging_slot_, &made_err)) {
    *error = WriteFailure("--frames", dir, made_err);
    Discard();
    return false;
  }
  int index_fd =
      open((staging_ + kIndex).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  index_ = index_fd >= 0 ? fdopen(index_fd, "w") : nullptr;
  if (index_ == nullptr) {
    *error = WriteFailure("--frames", dir_ + kIndex, errno);
    if (index_fd >= 0) close(index_fd);
    Discard();
    return false;
  }
  halting_pictures.store(&pngs_);
  pngs_.Start(FramePngPipeline::DefaultWorkers(),
              [staging = staging_](uint64_t frame, const uint8_t* png, size_t size, int* err) {
                return WritePicture(staging + PictureName(frame), png, size, err);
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
      Failed(dir_ + kIndex, errno);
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
    Failed(dir_ + kIndex, errno);
  }
}

// The pictures synced by many threads at once: the disk takes their flushes together, which
// brings the whole sync down to about what one sync of the file system takes.
void FramesWriter::SyncPictures() {
  std::atomic<size_t> next{0}, failed_at{SIZE_MAX};
  std::atomic<int> failed_err{0};
  auto sync = [&] {
    for (size_t i; (i = next.fetch_add(1)) < pictures_.size() && failed_err.load() == 0;) {
      if (int err = SyncFile(staging_ + PictureName(pictures_[i])); err != 0) {
        int none = 0;
        if (failed_err.compare_exchange_strong(none, err)) failed_at = i;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int k = 1; k < kSyncThreads; ++k) threads.emplace_back(sync);
  sync();
  for (std::thread& t : threads) t.join();
  if (failed_err != 0) Failed(dir_ + PictureName(pictures_[failed_at]), failed_err);
}

bool FramesWriter::Close(std::string* error) {
  if (index_ == nullptr) return true;
  pngs_.Finish();
  NoteFailedPicture();
  if (failure_.empty() && (std::fflush(index_) != 0 || fsync(fileno(index_)) != 0)) {
    Failed(dir_ + kIndex, errno);
  }
  if (std::fclose(index_) != 0) Failed(dir_ + kIndex, errno);
  index_ = nullptr;
  // Every picture and the folder that names them on the disk before any is renamed: this run's
  // files alone, never the rest of the file system.
  if (failure_.empty()) SyncPictures();
  if (failure_.empty()) {
    int staged = open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (staged < 0 || fsync(staged) != 0) Failed(dir_, errno);
    if (staged >= 0) close(staged);
  }
  if (!failure_.empty()) {
    *error = failure_;
    Discard();
    return false;
  }
  AddPendingOutput(this);
  return true;
}

// The pictures first, the index last: a reader that finds frames.jsonl finds every picture it
// names. The earlier run's files are moved aside first and go when every output is in place;
// whatever else the folder holds stays as it is.
bool FramesWriter::Commit(std::string* error) {
  int err = 0;
  if (!MakeTemporaryFolder(dir_ + "/frames", "old", &aside_, &aside_slot_, &err)) {
    *error = WriteFailure("--frames", dir_, err);
    return false;
  }
  ForgetPath(aside_slot_);  // it may hold the only copy of the old run until the end
  aside_slot_ = -1;
  old_names_ = EarlierRunIn(dir_);
  new_names_.clear();
  for (uint64_t number : pictures_) new_names_.push_back(PictureName(number).substr(1));
  new_names_.push_back(kIndex + 1);
  std::string failed;
  if (!MoveAll(dir_, aside_, old_names_, &old_moved_, &failed) ||
      !MoveAll(staging_, dir_, new_names_, &new_moved_, &failed)) {
    *error = WriteFailure("--frames", dir_ + "/" + failed, errno);
    Undo();
    return false;
  }
  return true;
}

void FramesWriter::Undo() {
  MoveBack(staging_, dir_, new_names_, new_moved_);
  MoveBack(dir_, aside_, old_names_, old_moved_);
  new_moved_ = old_moved_ = 0;
  if (!aside_.empty()) rmdir(aside_.c_str());
  aside_.clear();
}

// The earlier run's files go, by name, and then their folder aside.
void FramesWriter::Settle() {
  if (!aside_.empty()) {
    for (const std::string& name : old_names_) unlink((aside_ + "/" + name).c_str());
    rmdir(aside_.c_str());
    aside_.clear();
  }
  made_dir_ = false;  // it holds the frames now
  Discard();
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

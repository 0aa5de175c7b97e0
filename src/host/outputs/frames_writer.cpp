// PNG frames and their index.
#include "host/outputs/frames_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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

// A run's own files in a folder of frames: its index and its pictures.
bool IsRunFile(const std::string& name) {
  if (name == "frames.jsonl") return true;
  if (!name.starts_with("frame_") || !name.ends_with(".png") || name.size() <= 10) return false;
  return name.find_first_not_of("0123456789", 6) == name.size() - 4;
}

// The run's files in `dir` (names), and whether it holds anything else but this run's own
// (its lock and its folder).
std::vector<std::string> RunFilesIn(const std::string& dir, const std::string& own_folder,
                                    bool* only_run_files) {
  std::vector<std::string> names;
  *only_run_files = true;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    *only_run_files = false;
    return names;
  }
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    bool plain = entry->d_type == DT_REG ||
                 (entry->d_type == DT_UNKNOWN && lstat((dir + "/" + name).c_str(), &st) == 0 &&
                  S_ISREG(st.st_mode));
    if (plain && IsRunFile(name)) {
      names.push_back(name);
    } else if (name != ".velmora-frames-lock" && dir + "/" + name != own_folder) {
      *only_run_files = false;
    }
  }
  closedir(d);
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
  // The new folder, once it takes the old one's place, is claimed from the first moment.
  if (int lock_err = staging_lock_.Take(staging_ + "/.velmora-frames-lock"); lock_err != 0) {
    *error = WriteFailure("--frames", dir, lock_err);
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

bool FramesWriter::Close(std::string* error) {
  if (index_ == nullptr) return true;
  pngs_.Finish();
  NoteFailedPicture();
  if (failure_.empty() && (std::fflush(index_) != 0 || fsync(fileno(index_)) != 0)) {
    Failed(dir_ + kIndex, errno);
  }
  if (std::fclose(index_) != 0) Failed(dir_ + kIndex, errno);
  index_ = nullptr;
  // Every picture on the disk before any is renamed: one sync of the file system for them all.
  if (failure_.empty()) {
    int staged = open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (staged < 0 || syncfs(staged) != 0) Failed(dir_, errno);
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

// A folder that holds nothing but a run's frames (or nothing: this run made it) is replaced
// whole: the run's folder is moved beside it, the old one aside, and the new one into its place,
// three renames instead of one for every picture. Afterwards the folder holds this run's
// pictures only, and the old ones go when every output is in place.
bool FramesWriter::SwapFolders() {
  struct stat st;
  if (lstat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;  // a link: kept
  bool only_run_files = false;
  RunFilesIn(dir_, staging_, &only_run_files);
  if (!only_run_files) return false;
  int err = 0, new_slot = -1, old_slot = -1;
  // Two names of the run's own beside the folder: made as empty folders (so nobody else can
  // have them) and renamed over.
  if (!MakeTemporaryFolder(dir_, "new", &new_beside_, &new_slot, &err)) return false;
  if (!MakeTemporaryFolder(dir_, "old", &old_beside_, &old_slot, &err)) {
    rmdir(new_beside_.c_str());
    ForgetPath(new_slot);
    return false;
  }
  ForgetPath(new_slot);
  ForgetPath(old_slot);
  if (std::rename(staging_.c_str(), new_beside_.c_str()) != 0) {
    rmdir(new_beside_.c_str());
    rmdir(old_beside_.c_str());
    return false;
  }
  if (std::rename(dir_.c_str(), old_beside_.c_str()) != 0) {
    std::rename(new_beside_.c_str(), staging_.c_str());
    rmdir(new_beside_.c_str());
    rmdir(old_beside_.c_str());
    return false;
  }
  if (renameat2(AT_FDCWD, new_beside_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_NOREPLACE) != 0) {
    std::rename(old_beside_.c_str(), dir_.c_str());
    std::rename(new_beside_.c_str(), staging_.c_str());
    rmdir(new_beside_.c_str());
    return false;
  }
  swapped_ = true;
  return true;
}

// The pictures first, the index last: a reader that finds frames.jsonl finds every picture it
// names. The old run's files are moved aside first and go when every output is in place.
bool FramesWriter::Commit(std::string* error) {
  if (SwapFolders()) return true;
  int err = 0;
  if (!MakeTemporaryFolder(dir_ + "/frames", "old", &aside_, &aside_slot_, &err)) {
    *error = WriteFailure("--frames", dir_, err);
    return false;
  }
  ForgetPath(aside_slot_);  // it may hold the only copy of the old run until the end
  aside_slot_ = -1;
  bool only = false;
  old_names_ = RunFilesIn(dir_, staging_, &only);
  new_names_.clear();
  for (uint64_t number : pictures_) new_names_.push_back(PictureName(number).substr(1));
  new_names_.push_back(std::string(kIndex).substr(1));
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
  if (swapped_) {
    swapped_ = false;
    std::rename(dir_.c_str(), new_beside_.c_str());
    std::rename(old_beside_.c_str(), dir_.c_str());
    std::rename(new_beside_.c_str(), staging_.c_str());
    return;
  }
  MoveBack(staging_, dir_, new_names_, new_moved_);
  MoveBack(dir_, aside_, old_names_, old_moved_);
  new_moved_ = old_moved_ = 0;
  if (!aside_.empty()) rmdir(aside_.c_str());
  aside_.clear();
}

void FramesWriter::Settle() {
  if (swapped_) {
    // The old folder with the old run and the lock this run held on it.
    RemoveFolderOfFiles(old_beside_.c_str());
    staging_lock_.Moved(dir_ + "/.velmora-frames-lock");
    ForgetPath(staging_slot_);
    staging_slot_ = -1;
    swapped_ = false;
  } else if (!aside_.empty()) {
    RemoveFolderOfFiles(aside_.c_str());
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
  staging_lock_.Release();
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

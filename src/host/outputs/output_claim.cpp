// The run's claims on its output names: one name for one output of the run, and a lock against
// other runs.
#include "host/outputs/output_claim.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/outputs/shown_name.h"
#include "host/outputs/temporary.h"

namespace {

// The run's outputs by name, so that one name is not given to two of them.
struct RunName {
  int id;
  std::string option, shown, key;
  bool folder;
};
std::vector<RunName> run_names;
int next_run_name = 0;

void ForgetRunName(int id) {
  for (auto it = run_names.begin(); it != run_names.end(); ++it) {
    if (it->id == id) {
      run_names.erase(it);
      return;
    }
  }
}

int AddRunName(const char* option, const std::string& shown, const std::string& key, bool folder) {
  run_names.push_back(
      RunName{next_run_name, *option != '\0' ? option : "capture", shown, key, folder});
  return next_run_name++;
}

// "OPTION: NAME is being written by another run", or the failure to make the lock.
std::string LockFailure(const char* option, const std::string& path, int err) {
  if (err == EWOULDBLOCK) {
    return OptionPrefix(option) + ShownName(path) + " is being written by another run";
  }
  if (err == ENOLCK) {
    return OptionPrefix(option) + "cannot write " + ShownName(path) +
           ": the name of its lock is taken by something that is not a lock";
  }
  return WriteFailure(option, path, err);
}

// "OPTION: NAME is being written by another run", for a folder whose lock another run holds:
// the name of a file being written in it, when one has its lock there, else the folder's.
std::string BusyFolder(const char* option, const std::string& dir) {
  std::string busy = dir;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.size() > 1 + std::strlen(kLockEnding) && name[0] == '.' &&
          name.ends_with(kLockEnding) && name != kFolderLockName) {
        busy = dir + "/" + name.substr(1, name.size() - 1 - std::strlen(kLockEnding));
        break;
      }
    }
    closedir(d);
  }
  return OptionPrefix(option) + ShownName(busy) + " is being written by another run";
}

}  // namespace

OutputClaim& OutputClaim::operator=(OutputClaim&& other) noexcept {
  if (this != &other) {
    Release();
    lock_ = std::move(other.lock_);
    folder_lock_ = std::move(other.folder_lock_);
    entry_ = std::exchange(other.entry_, -1);
  }
  return *this;
}

bool OutputClaim::TakeFile(const char* option, const std::string& path, std::string* error) {
  Release();
  std::string folder = RealFolder(FolderOf(path));
  std::string key = folder + "/" + LastPart(path);
  for (const RunName& other : run_names) {
    if (!other.folder && other.key == key) {
      *error = OptionPrefix(option) + ShownName(path) + " is also the " + other.option +
               " output of this run";
      return false;
    }
    if (other.folder && other.key == folder) {
      *error = OptionPrefix(option) + ShownName(path) + " is inside the " + other.option +
               " folder of this run";
      return false;
    }
  }
  if (int err = lock_.Take(LockPathFor(path)); err != 0) {
    *error = LockFailure(option, path, err);
    return false;
  }
  // The folder's lock, shared with the other outputs being written in it, which a folder of
  // frames holds alone: of two runs starting at once, one has it.
  if (int err = folder_lock_.Take(FolderOf(path) + "/" + kFolderLockName, LockHold::kShared);
      err != 0) {
    lock_.Release();
    *error = err == EWOULDBLOCK ? OptionPrefix(option) + ShownName(path) +
                                      " is inside a --frames folder being written by another run"
                                : LockFailure(option, path, err);
    return false;
  }
  entry_ = AddRunName(option, ShownName(path), key, false);
  return true;
}

bool OutputClaim::TakeDirect(const char* option, const std::string& path, std::string* error) {
  Release();
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
    // One stream into one FIFO or file (a device takes any number).
    std::string key = "#" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    for (const RunName& other : run_names) {
      if (other.key == key) {
        *error = OptionPrefix(option) + ShownName(path) + " is also the " + other.option +
                 " output of this run";
        return false;
      }
    }
    entry_ = AddRunName(option, ShownName(path), key, false);
  }
  return true;
}

bool OutputClaim::TakeFolder(const char* option, const std::string& dir, std::string* error) {
  Release();
  std::string key = RealFolder(dir);
  for (const RunName& other : run_names) {
    if (other.key.starts_with(key + "/") &&
        other.key.find('/', key.size() + 1) == std::string::npos) {
      *error = OptionPrefix(option) + ShownName(dir) + " holds the " + other.option + " output " +
               other.shown + " of this run";
      return false;
    }
  }
  // Held alone: no other run writes a file in the folder, nor frames.
  if (int err = lock_.Take(dir + "/" + kFolderLockName); err != 0) {
    *error = err == EWOULDBLOCK ? BusyFolder(option, dir) : LockFailure(option, dir, err);
    return false;
  }
  entry_ = AddRunName(option, ShownName(dir), key, true);
  return true;
}

void OutputClaim::Release() {
  folder_lock_.Release();
  lock_.Release();
  if (entry_ >= 0) ForgetRunName(entry_);
  entry_ = -1;
}

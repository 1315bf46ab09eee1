/*
 * Finds the store's file, parses it into the key tree only when its stat identity changes, and
 * writes it back by replacing the whole file. StoreFile caches the path, the stamp of what was
 * read and whether it parsed. Refresh must run before Save, which refuses while the file is
 * damaged or no path was resolved, so a damaged file is never overwritten. ProcessLock serializes
 * writers across processes with flock on a separate lock file, and EnsureStoreFolder creates the
 * folder both need.
 */
#include "store_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "registry/registry.h"
#include "store_format.h"

namespace registry::detail {
namespace {

// HOME wins when set and non-empty; otherwise the password entry for the real user id, and /tmp
// when that yields no home.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    // An entry larger than this buffer makes getpwuid_r fail, which falls through to /tmp.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "/tmp";
}

// Everything before the last slash: "/a/b/registry.ini" gives "/a/b".
std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Loops over short writes and retries on EINTR; on failure errno is left for the caller, which
// Save reads.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends the whole file to `text`; false when it cannot be opened or a read fails.
bool ReadAll(const std::string& path, std::string& text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[8192];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// "<store>.XXXXXX" as mkstemp names them: six letters or digits.
bool IsTemporaryName(const std::string& name, const std::string& storeName) {
    // For "registry.ini" that is exactly 19 characters: "registry.ini." followed by six
    // alphanumerics.
    constexpr std::size_t kRandomPart = 6;
    if (name.size() != storeName.size() + 1 + kRandomPart) return false;
    if (name.compare(0, storeName.size(), storeName) != 0 || name[storeName.size()] != '.') {
        return false;
    }
    for (std::size_t i = storeName.size() + 1; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// Every writer makes and renames its temporary file while it holds the process lock, so a
// temporary file seen by the lock's holder belongs to a writer that was killed. Only plain
// files of this user are touched.
void RemoveLeftoverTemporaries(const std::string& storePath) {
    const std::string folder = Folder(storePath);
    const std::string storeName = storePath.substr(folder.size() + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name, storeName)) continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        // lstat, so a symbolic link is not S_ISREG and is left alone.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

}  // namespace

std::string ResolveStorePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative XDG_CONFIG_HOME is ignored.
    std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeFolder() + "/.config";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/ortaline/registry.ini";
}

bool StoreFile::Stamp::operator==(const Stamp& other) const {
    // Any difference, including nanoseconds of mtime or a new inode after a rename, counts as a
    // change.
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

bool StoreFile::TakeStamp(const std::string& path, Stamp& stamp, int& err) {
    struct stat info {};
    // Reset first, so an absent file yields exists false with all fields zero.
    stamp = Stamp{};
    if (::stat(path.c_str(), &info) != 0) {
        err = errno;
        return err == ENOENT;  // an absent file is an empty store
    }
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    return true;
}

LONG StoreFile::Refresh(Key& root) {
    // Re-resolved at every call, so changing XDG_CONFIG_HOME moves the store and forces a fresh
    // read.
    std::string path = ResolveStorePath();
    if (path != path_) {
        path_ = path;
        loaded_ = false;
    }
    Stamp now;
    int err = 0;
    if (!TakeStamp(path_, now, err)) {
        // Any stat failure but ENOENT leaves an empty tree and the corrupt state; since loaded_ is
        // false it is retried at the next call.
        root = Key{};
        loaded_ = false;
        corrupt_ = true;
        problem_ = std::string("cannot be read: ") + std::strerror(err);
        return ERROR_REGISTRY_CORRUPT;
    }
    // An unchanged file reuses the tree and the earlier verdict, so a damaged file is not
    // re-parsed until it changes.
    if (loaded_ && now == stamp_) return corrupt_ ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;

    root = Key{};
    stamp_ = now;
    loaded_ = true;
    corrupt_ = false;
    problem_.clear();
    // An absent file is an empty, sound store; Save creates it.
    if (!now.exists) return ERROR_SUCCESS;
    std::string text;
    std::size_t badLine = 0;
    if (!ReadAll(path_, text)) {
        problem_ = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!Parse(text, root, &badLine)) {
        problem_ = "is damaged: line " + std::to_string(badLine) + " is not understood";
    } else {
        return ERROR_SUCCESS;
    }
    // A failed read or parse leaves no partial tree behind.
    root = Key{};
    corrupt_ = true;
    return ERROR_REGISTRY_CORRUPT;
}

LONG StoreFile::Save(const Key& root, bool exclusive) {
    // Refuses to write over a damaged file or before any Refresh resolved a path.
    if (corrupt_ || path_.empty()) return ERROR_REGISTRY_CORRUPT;
    // On failure, what the system said, kept before any clean-up call overwrites it.
    auto failed = [this](int err) {
        saveError_ = err;
        loaded_ = false;
        return ERROR_REGISTRY_IO_FAILED;
    };
    if (!EnsureStoreFolder(path_)) return failed(errno);
    std::string temp = path_ + ".XXXXXX";
    int fd = ::mkstemp(temp.data());  // created 0600
    if (fd < 0) return failed(errno);
    int err = 0;
    // Contents are synced before the rename so the store's name never points at an unwritten file;
    // fchmod sets 0600 whatever mode mkstemp used.
    if (::fchmod(fd, 0600) != 0 || !WriteAll(fd, Serialize(root)) || ::fsync(fd) != 0) err = errno;
    // A close error counts only if nothing failed earlier, so the first error is the one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path_.c_str()) != 0) err = errno;
    // The temporary is removed on any failure, leaving the store file itself untouched.
    if (err != 0) {
        ::unlink(temp.c_str());
        return failed(err);
    }
    saveError_ = 0;
    int dir = ::open(Folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // makes the rename itself durable
        ::close(dir);
    }
    // Restamps after its own write so the next Refresh does not re-read it; if stat fails, a
    // re-read is forced.
    if (!TakeStamp(path_, stamp_, err)) loaded_ = false;
    // Only the lock's holder may remove temporaries, since without the lock another writer's file
    // could still be in use.
    if (exclusive) RemoveLeftoverTemporaries(path_);
    return ERROR_SUCCESS;
}

ProcessLock::ProcessLock(const std::string& storePath) {
    // Without the folder the lock file cannot exist; Held() then stays false and callers proceed
    // without it.
    if (!EnsureStoreFolder(storePath)) return;
    fd_ = ::open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        int rc = 0;
        // Blocks until any other holder closes its descriptor; retried when interrupted by a
        // signal.
        while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        held_ = rc == 0;
    }
}

ProcessLock::~ProcessLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool EnsureStoreFolder(const std::string& storePath) {
    std::string folder = Folder(storePath);
    // Creates each prefix ending at a slash, then the folder itself: "/h/.config/ortaline" tries
    // /h, /h/.config and /h/.config/ortaline; existing ones are accepted and keep their modes.
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    // EEXIST also covers a non-folder at the path, so the result is checked, and ENOTDIR is set
    // for callers that report errno.
    if (::stat(folder.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

}  // namespace registry::detail

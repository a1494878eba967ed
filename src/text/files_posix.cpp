// The file boundary on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include "text/files.h"

namespace tarvel {

namespace detail {

void (*before_replace)(const std::string& temp_path) = nullptr;

}  // namespace detail

namespace {

// Closes a descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

FileStamp stamp_of(const struct stat& st) {
    FileStamp s;
    s.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
    const struct timespec& mtime = st.st_mtimespec;
#else
    const struct timespec& mtime = st.st_mtim;
#endif
    s.mtime_ns = static_cast<std::int64_t>(mtime.tv_sec) * 1000000000 + mtime.tv_nsec;
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.device = static_cast<std::uint64_t>(st.st_dev);
    return s;
}

bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void write_all(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError("write", path, errno);
        if (n == 0) throw FileError("write", path, EIO);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A name nobody else picks: the temporary files of two copies of the
// program saving at once never meet.
std::string random_suffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng([] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(::getpid()) ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }());
    std::string out(10, ' ');
    for (char& c : out) c = kChars[rng() % (sizeof kChars - 1)];
    return out;
}

// "YYYYMMDD-hhmmss-ffffff" in UTC: fixed width, so names sort by age.
std::string aside_time(std::chrono::system_clock::time_point t) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%06ld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(micros % 1000000));
    return buf;
}

bool exists_no_follow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (is_missing(errno)) return std::nullopt;
        throw FileError("stat", path, errno);
    }
    return stamp_of(st);
}

std::optional<FileStamp> read_regular_file(const std::string& path,
                                           const std::function<char*(std::size_t)>& buffer) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (is_missing(errno)) return std::nullopt;
        throw FileError("open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError("stat", path, errno);
    if (!S_ISREG(st.st_mode)) throw FileError("read", path, 0, "not a regular file");

    const auto size = static_cast<std::size_t>(st.st_size);
    char* out = buffer(size);
    std::size_t done = 0;
    for (;;) {
        // One byte of room past the size: a file that grew shows here.
        char extra;
        char* at = done < size ? out + done : &extra;
        std::size_t want = done < size ? size - done : 1;
        ssize_t n = ::read(fd.get(), at, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError("read", path, errno);
        if (n == 0) break;
        if (done >= size) throw FileError("read", path, 0, "the file changed while it was read");
        done += static_cast<std::size_t>(n);
    }
    if (done != size) throw FileError("read", path, 0, "the file changed while it was read");
    return stamp_of(st);
}

// ---- FileReplacement ----

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {
    for (int attempt = 0;; ++attempt) {
        temp_ = path_ + ".tmp-" + random_suffix();
        // O_EXCL: a new file, never one left by a crash or planted there,
        // and never through a link.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd_ >= 0) return;
        if (errno != EEXIST || attempt == 100) {
            int err = errno;
            temp_.clear();
            throw FileError("create", path_ + ".tmp-*", err);
        }
    }
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

void FileReplacement::write(std::string_view piece) {
    if (fd_ < 0) throw FileError("write", path_, EBADF);
    try {
        write_all(fd_, piece, temp_);
    } catch (...) {
        discard();
        throw;
    }
}

FileStamp FileReplacement::commit() {
    if (fd_ < 0) throw FileError("write", path_, EBADF);
    struct stat st {};
    if (::fsync(fd_) != 0 || ::fstat(fd_, &st) != 0) {
        int err = errno;
        discard();
        throw FileError("write", path_, err);
    }
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        int err = errno;
        discard();
        throw FileError("write", path_, err);
    }
    if (detail::before_replace) detail::before_replace(temp_);
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        int err = errno;
        discard();
        throw FileError("rename", path_, err);
    }
    temp_.clear();
    // The rename itself reaches the disk with the folder; a failure here
    // leaves the new file in place all the same.
    Fd dir(::open(parent_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return stamp_of(st);
}

// ---- FileLock ----

namespace {

// Takes the group's and others' permissions from what `fd` is open on, when
// the user owns it. A mode that cannot be changed is left as it is: what
// cannot be changed here cannot be written either, and the caller finds
// that out on its own.
void drop_others(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
    (void)::fchmod(fd, st.st_mode & 0700);
}

}  // namespace

FileLock::FileLock(const std::string& lock_path, std::chrono::milliseconds patience) {
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd_ < 0) throw FileError("open", lock_path, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw FileError("lock", lock_path, 0, "not a regular file");
    }
    // One an earlier version or the umask left open to others becomes the user's alone.
    drop_others(fd_);
    // flock, not fcntl: its locks belong to the open file, so two threads
    // of one process exclude each other as two processes do.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd_);
            if (err == EWOULDBLOCK) throw FileError("lock", lock_path, 0, "held by another process for too long");
            throw FileError("lock", lock_path, err);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

FileLock::~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

// ---- Moving aside ----

std::vector<std::string> moved_aside_files(const std::string& path) {
    const std::string dir = parent_of(path);
    const std::string base = base_of(path);
    const std::string prefix = base + ".bad-";
    // The path up to the base name, so that each name comes back as `path` spells it.
    const std::string lead = path.substr(0, path.size() - base.size());
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) names.emplace_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = lead + name;
    return names;
}

std::string move_aside(const std::string& path) {
    auto t = std::chrono::system_clock::now();
    std::string aside = path + ".bad-" + aside_time(t);
    // Never over an earlier one: that would lose it.
    while (exists_no_follow(aside)) {
        t += std::chrono::microseconds(1);
        aside = path + ".bad-" + aside_time(t);
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) throw FileError("rename", path, errno);

    std::vector<std::string> kept = moved_aside_files(path);
    for (std::size_t i = 0; i + KEPT_ASIDE < kept.size(); ++i) {
        // A folder moved aside stays: it is not ours to empty.
        ::unlink(kept[i].c_str());
    }
    return aside;
}

// ---- Appending and folders ----

void append_to_file(const std::string& path, std::string_view text) {
    // Non-blocking: a FIFO without a reader is refused instead of waited on.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw FileError("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError("stat", path, errno);
    if (!S_ISREG(st.st_mode)) throw FileError("append", path, 0, "not a regular file");
    write_all(fd.get(), text, path);
}

std::string user_id() { return std::to_string(::getuid()); }


void keep_to_owner(const std::string& folder, const std::vector<std::string>& names) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return;
    for (const std::string& name : names) {
        if (name == ".") {
            drop_others(dir.get());
            continue;
        }
        // Never through a link, never waiting on a FIFO.
        Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file.get() >= 0) drop_others(file.get());
    }
}

namespace {

// A name FileReplacement gives its temporary file for `name`: the name,
// ".tmp-", then exactly random_suffix()'s ten characters.
bool is_temp_name_of(std::string_view candidate, std::string_view name) {
    constexpr std::string_view tag = ".tmp-";
    constexpr std::size_t suffix = 10;
    if (candidate.size() != name.size() + tag.size() + suffix) return false;
    if (!candidate.starts_with(name) || candidate.substr(name.size(), tag.size()) != tag) return false;
    for (char c : candidate.substr(name.size() + tag.size())) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

std::size_t remove_stale_temp_files(const std::string& path, std::chrono::seconds older_than) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return 0;
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (!listing) return 0;
    std::vector<std::string> stale;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temp_name_of(entry->d_name, name)) continue;
        struct stat st {};
        if (::fstatat(dir.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only our own files: regular, the user's, and left long enough
        // that no running copy of the program is still writing them.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < older_than.count()) continue;
        stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    std::size_t removed = 0;
    for (const std::string& file : stale) {
        if (::unlinkat(dir.get(), file.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

void make_private_dir(const std::string& path) {
    if (path.empty()) throw FileError("mkdir", path, ENOENT);
    std::size_t pos = 0;
    for (;;) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (!part.empty() && part != "/" && ::mkdir(part.c_str(), 0700) != 0) {
            int err = errno;
            struct stat st {};
            if (err != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                throw FileError("mkdir", part, err == EEXIST ? ENOTDIR : err);
            }
        }
        if (pos == std::string::npos) return;
    }
}

}  // namespace tarvel

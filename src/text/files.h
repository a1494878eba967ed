#pragma once
// The program's one boundary with the file system for the user's own files
// (settings, translation cache, error log, data folder): reads that never
// block and never take anything but a regular file, replacements that leave
// the old file whole until the new one is complete, an advisory lock between
// running copies of the program, and files only their owner can read.
// files_posix.cpp implements it; another platform needs one file like it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace tarvel {

// A file operation that failed: what was done, to which path, and why.
class FileError : public Error {
public:
    // `reason` is the system's error number, or 0 when `detail` says why.
    FileError(std::string_view operation, std::string path, int reason, std::string_view detail = {});
    const std::string& path() const { return path_; }
    int reason() const { return reason_; }

private:
    std::string path_;
    int reason_;
};

// Which version of a file is there: a rename over it, a write or a change
// of size shows in one of these.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of what `path` names (following links), or nothing when there
// is nothing there. FileError when it cannot be looked at.
std::optional<FileStamp> file_stamp(const std::string& path);

// Reads the regular file at `path` (a link to one included) into memory
// that `buffer(size)` returns, at least `size` bytes. Opens without
// blocking, so a FIFO or a device in its place is refused at once.
// Nothing when there is no file; FileError when something else stands
// there or reading fails (the file changing size while read included).
std::optional<FileStamp> read_regular_file(const std::string& path,
                                           const std::function<char*(std::size_t)>& buffer);

struct FileContents {
    std::string data;
    FileStamp stamp;
};
std::optional<FileContents> read_regular_file(const std::string& path);

// A new file that replaces `path` only when it is complete: the content
// goes to a new temporary file beside it (created exclusively, never a file
// that was there before, never through a link, mode 0600), and commit()
// flushes it to the disk and renames it over `path`. Until then `path` is
// untouched; a replacement that is dropped without commit() removes its
// temporary file. Every failure is a FileError.
class FileReplacement {
public:
    explicit FileReplacement(std::string path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void write(std::string_view piece);
    // Returns the stamp of the file now at `path`.
    FileStamp commit();

    const std::string& temp_path() const { return temp_; }

private:
    void discard() noexcept;

    std::string path_;
    std::string temp_;
    int fd_ = -1;
};

// `content` as the whole of `path`, through a FileReplacement.
FileStamp replace_file(const std::string& path, std::string_view content);

// An exclusive advisory lock on `lock_path` (created 0600 when missing, made
// the user's alone when it is not, and never removed, so that every locker
// meets the same file), held for the
// object's lifetime. Copies of the program and threads holding their own
// FileLock exclude each other. Waits at most `patience`, then FileError.
class FileLock {
public:
    explicit FileLock(const std::string& lock_path,
                      std::chrono::milliseconds patience = std::chrono::seconds(10));
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// How many files moved aside are kept for each name.
inline constexpr std::size_t KEPT_ASIDE = 3;

// Renames whatever stands at `path` to "{path}.bad-{timestamp}" (UTC, to
// the microsecond, so that names sort by age) and removes the oldest such
// files beyond KEPT_ASIDE. Returns the new name. FileError when the rename
// fails.
std::string move_aside(const std::string& path);

// The files moved aside for `path`, oldest first.
std::vector<std::string> moved_aside_files(const std::string& path);

// Appends `text` to the regular file at `path`, created 0600 when missing;
// a FIFO or anything else in its place is refused without blocking.
void append_to_file(const std::string& path, std::string_view text);

// Removes the temporary files that FileReplacement made for `path` and
// left behind (a process killed while writing): in `path`'s folder only,
// by their exact name, the user's own regular files only, last written
// more than `older_than` ago. Returns how many went; never fails.
std::size_t remove_stale_temp_files(const std::string& path,
                                    std::chrono::seconds older_than = std::chrono::hours(1));

// Makes the folder `path` and any missing parents, each new one 0700.
void make_private_dir(const std::string& path);

// Takes the group's and others' permissions from the files `names` in the
// folder `folder` ("." for the folder itself), where the user owns them;
// the owner's own permissions stay, so that a folder or file made read-only
// stays so. Links, missing files and modes that cannot be changed are left
// alone.
void keep_to_owner(const std::string& folder, const std::vector<std::string>& names);

// The user the program runs as, for names that must differ between users
// of one machine (the window's local socket).
std::string user_id();

// The line end of the platform's text files.
#if defined(_WIN32)
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif

// What saving a file the program must not fail on came to: the callers
// (a search, a size change) go on either way, and tell the user and the
// error log what happened.
struct SaveOutcome {
    std::string path;
    bool written = false;
    // Where an unreadable file that stood at the path was moved first.
    std::string moved_aside;
    // Why the file was not written; empty when it was.
    std::string failure;

    explicit operator bool() const { return written; }
    // One line for the error log about each thing worth telling.
    std::vector<std::string> log_lines() const;
};

namespace detail {

// Called by FileReplacement::commit() after the temporary file is complete
// and before it is renamed: the tests stop a process there to play a crash.
extern void (*before_replace)(const std::string& temp_path);

}  // namespace detail

}  // namespace tarvel

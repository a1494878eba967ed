// The parts of the file boundary that need no system call.
#include <cstring>

#include "text/files.h"

namespace tarvel {

namespace {

// A non-empty `detail` replaces the system's text, so `reason` is then left out of the message.
std::string describe(std::string_view operation, const std::string& path, int reason, std::string_view detail) {
    std::string message = std::string(operation) + " " + path + ": ";
    if (!detail.empty()) {
        message += detail;
    } else {
        message += std::strerror(reason);
    }
    return message;
}

}  // namespace

// The base is initialised before the members, so describe() reads `path` before it is moved from.
FileError::FileError(std::string_view operation, std::string path, int reason, std::string_view detail)
    : Error(describe(operation, path, reason, detail)), path_(std::move(path)), reason_(reason) {}

std::optional<FileContents> read_regular_file(const std::string& path) {
    FileContents contents;
    // The string is sized once, before reading starts, so the pointer handed out stays valid
    // throughout.
    std::optional<FileStamp> stamp = read_regular_file(path, [&contents](std::size_t size) {
        contents.data.resize(size);
        return contents.data.data();
    });
    if (!stamp) return std::nullopt;
    contents.stamp = *stamp;
    return contents;
}

// If write() or commit() throws, the temporary file is removed and the old `path` stays.
FileStamp replace_file(const std::string& path, std::string_view content) {
    FileReplacement file(path);
    file.write(content);
    return file.commit();
}

// Both lines can appear, when the old file was moved aside and the save then failed.
std::vector<std::string> SaveOutcome::log_lines() const {
    std::vector<std::string> lines;
    if (!moved_aside.empty()) lines.push_back("読めないファイル " + path + " を " + moved_aside + " に退避しました");
    if (!failure.empty()) lines.push_back(path + " を保存できませんでした: " + failure);
    return lines;
}

}  // namespace tarvel

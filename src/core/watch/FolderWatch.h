#pragma once
// A save folder's watch: a lock that one program at a time holds while it
// reads a target into the folder and downloads what is new, and what each
// target's last reading there found, kept in the same hidden file
// (.zarvo-dl.watch, JSON) so that every program watching the folder sees it.
// The lock is the file's flock: a program that dies lets go of it.

#include "text/Text.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zd {

// What a target's last reading found, as kept in its folder.
struct TargetReading {
    std::chrono::system_clock::time_point when; // the reading began
    int fresh = 0;
    int complete = 0;
    int failed = 0;
    std::string cause; // UTF-8; why pages could not be read, empty when all were
    int64_t pid = 0;   // the program that read it
};

class FolderWatch {
public:
    static constexpr char fileName[] = ".zarvo-dl.watch";

    enum class Hold { held, busy, failed };
    // Takes the folder's lock without waiting, the folder made when missing.
    // busy: another program holds it; failed: error says why (UTF-8).
    Hold hold(const std::filesystem::path& folder, std::string& error);
    // Lets go of the lock; also when the object goes.
    void release();
    ~FolderWatch();

    // The target's last reading in the held folder (key: its address's identity).
    std::optional<TargetReading> lastReading(const std::string& key) const;
    // Keeps reading as the target's last, in the held folder.
    void keep(const std::string& key, const TargetReading& reading);

    // The target's last reading in folder, read without the lock (for a face to show).
    static std::optional<TargetReading> peek(const std::filesystem::path& folder, const std::string& key);

private:
    int fd_ = -1;
};

} // namespace zd

/*
 * Reads a secret's first line from a file and masks secret bytes in the arguments main received.
 * readSecretFile opens the path without blocking and checks the opened descriptor with fstat, so
 * the checks and the read concern the same file. It reads in chunks only while no check has
 * failed, then keeps the first line. hideSecretBytes writes over argv in place, one SecretBytes at
 * a time.
 */
#include "cli/Secrets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

// A proxy address or a token is a line of a few dozen bytes: what lies beyond
// this is not read.
constexpr size_t longestLine = 64 * 1024;

} // namespace

SecretFile readSecretFile(const std::string& path) {
    SecretFile file;
    // Not held open on a fifo waiting for a writer: it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        file.error = "cannot read " + path + ": " + std::strerror(errno);
        return file;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        file.error = "cannot read " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        file.error = path + " is not a regular file";
    } else if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        file.error = path + " can be read by its group or others: make it yours only (chmod 600 " + path + ")";
    }
    std::string text;
    // Reading stops at the first chunk holding a line end, at the size cap, or once any error is
    // set. Only the first line is kept, so later lines are never read.
    while (file.error.empty() && text.size() < longestLine && text.find('\n') == std::string::npos) {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            file.error = "cannot read " + path + ": " + std::strerror(errno);
        // Zero is the end of the file. A file shorter than one line ends the loop here with what
        // it had.
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!file.error.empty())
        return file;
    // With no line end (an unterminated file or the cap reached), find gives npos and min keeps
    // the whole text. For example, "tok\r\nmore" is cut to "tok\r", and the next step leaves
    // "tok".
    text.resize(std::min(text.find('\n'), text.size()));
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        file.error = "the first line of " + path + " is empty";
    file.value = std::move(text);
    return file;
}

void hideSecretBytes(int argc, char* argv[], const std::vector<SecretBytes>& secrets) {
    for (const SecretBytes& secret : secrets) {
        // argv[0] is the program's name, hence the +1. Entries past argc are skipped.
        if (secret.argument + 1 >= static_cast<size_t>(argc))
            continue;
        char* argument = argv[secret.argument + 1];
        const size_t length = std::strlen(argument);
        if (secret.begin >= length)
            continue;
        // The count is clamped to the argument's end. With an argument of 14 bytes, begin 10 and
        // length 10, only 4 bytes become '*'.
        std::memset(argument + secret.begin, '*', std::min(secret.length, length - secret.begin));
    }
}

} // namespace zd

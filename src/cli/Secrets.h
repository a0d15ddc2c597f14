#pragma once
// The command line's secrets, the proxy's password and the aria2 token: where
// they come from besides an argument (a file of the user's own, or the
// environment, neither of which other users can read), and how the arguments
// that hold them leave the process list, which every local user can read.

#include <cstddef>
#include <string>
#include <vector>

namespace zd {

// Read when no option gives the secret.
inline constexpr const char* proxyVariable = "ZARVO_DL_PROXY";
inline constexpr const char* aria2SecretVariable = "ZARVO_DL_ARIA2_SECRET";

// Bytes of one argument that hold a secret; argument counts from the first
// after the program's name.
struct SecretBytes {
    size_t argument = 0;
    size_t begin = 0;
    size_t length = 0;
};

// The first line of a file, without its line end (LF or CR LF). The file must
// be a regular one that neither its group nor others can read; otherwise, or
// when it cannot be read or its first line is empty, error says so in words
// that never repeat the content.
struct SecretFile {
    std::string value;
    std::string error; // empty when value was read
};
SecretFile readSecretFile(const std::string& path);

// Overwrites the secrets' bytes with '*' in the strings main was given,
// which are the ones /proc/PID/cmdline shows (a copy would change nothing
// there). Bytes outside an argument are left alone.
void hideSecretBytes(int argc, char* argv[], const std::vector<SecretBytes>& secrets);

} // namespace zd

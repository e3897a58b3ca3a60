/*
 * Produces a random token as hex text by filling a fixed byte array from the kernel and encoding
 * it. The random source reports failure through errno, which is turned into the error message, so
 * nothing may overwrite errno in between. No token is returned unless the whole array was filled.
 */
#include "sidecar/api_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace veldane {

namespace {

constexpr std::size_t TOKEN_BYTES = 32;

// getrandom, or the random device where the call is missing; false with errno set.
bool fill_random(std::uint8_t* bytes, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        // The call may deliver fewer bytes than asked for, so each round requests just the
        // remainder; an interruption by a signal is retried.
        ssize_t count = ::getrandom(bytes + filled, size - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled == size) return true;
    // Only a missing system call leads to the device; other errors are returned to the caller.
    if (errno != ENOSYS) return false;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Filling starts again from the first byte, and the loop also stops at an end of file.
    for (filled = 0; filled < size;) {
        ssize_t count = ::read(fd, bytes + filled, size - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    // Closing may change errno, so the value from the read is kept for the caller's message.
    int error = errno;
    ::close(fd);
    errno = error;
    return filled == size;
}

}  // namespace

Result<std::string> new_api_token() {
    std::array<std::uint8_t, TOKEN_BYTES> bytes{};
    if (!fill_random(bytes.data(), bytes.size()))
        return Failure{"Could not make the key the interface shares with the Veldane API: " +
                       std::string(std::strerror(errno))};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string token;
    for (auto byte : bytes) {
        // The high half comes first: 0xa7 becomes "a7", and 0x05 becomes "05", so each byte gives
        // exactly two digits.
        token.push_back(HEX[byte >> 4]);
        token.push_back(HEX[byte & 0x0f]);
    }
    return token;
}

}  // namespace veldane

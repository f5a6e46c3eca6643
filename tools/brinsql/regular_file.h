// Reading a file that the command line or a library names, which may be anything: only a regular file
// is read, without blocking on a FIFO or a device.
#pragma once

#include <cstdint>
#include <string>

namespace brinsql::tool {

// The whole content of the regular file at `path`. Where it cannot be read (missing, unreadable, a
// directory, a FIFO or device, larger than `max_size`) the result is empty and `fault` says why.
std::string read_regular_file(const std::string& path, std::uint64_t max_size, std::string& fault);

}  // namespace brinsql::tool

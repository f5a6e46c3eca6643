/*
 * Opens the path first and then examines the open descriptor, so the type and size checks concern
 * the same file that is read. Once it is open, each outcome passes through one exit that closes
 * the descriptor and drops partial content if a fault was set.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brinsql::tool {

std::string read_regular_file(const std::string& path, std::uint64_t max_size, std::string& fault) {
  fault.clear();
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    fault = std::strerror(errno);
    return {};
  }
  std::string bytes;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    fault = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    fault = "a directory, not a file";
  } else if (!S_ISREG(st.st_mode)) {
    fault = "not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > max_size) {
    fault = "larger than " + std::to_string(max_size) + " bytes";
  } else {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fault = std::strerror(errno);
        break;
      }
      if (n == 0) break;  // shorter than it was a moment ago: what is there is what is read
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  close(fd);
  if (!fault.empty()) bytes.clear();
  return bytes;
}

}  // namespace brinsql::tool

#pragma once
// The whole file at a path, read into a block of its size as any program would before parsing it
// (empty when it cannot be read), so that the benches time the parse and not the reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

inline std::string read_whole_file(const char* path) {
  std::string out;
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return out;
  struct stat st {};
  if (fstat(fd, &st) == 0) out.resize(static_cast<size_t>(st.st_size));
  size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = read(fd, out.data() + at, out.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  out.resize(at);
  close(fd);
  return out;
}

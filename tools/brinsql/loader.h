// Loading the resource library through the platform loader, by its eight export names.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "brinsql/brinsql.h"

namespace brinsql::tool {

class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The four tables of a loaded library. The library stays loaded for as long as the object lives.
class Library {
 public:
  // Loads the library at `path` and resolves the eight exports. Throws LoadError naming the file and
  // the first export that is missing, or the loader's own message.
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  std::span<const InstallStep> install() const { return install_; }
  std::span<const UpgradeStep> upgrade() const { return upgrade_; }
  std::span<const char* const> header() const { return header_; }
  std::span<const char* const> body() const { return body_; }
  const std::string& path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::span<const InstallStep> install_;
  std::span<const UpgradeStep> upgrade_;
  std::span<const char* const> header_;
  std::span<const char* const> body_;
};

}  // namespace brinsql::tool

// Fuzzes the loader with library images made from a real one by cutting and patching: every input is a
// list of edits applied to a copy of the library (built as it ships, without sanitizers, so that loading
// it runs none of its code), which the loader then loads from a memory file. Whatever the edits, loading
// either succeeds, with every table readable, or ends in one LoadError; it never crashes, hangs or reads
// outside the library.
//
// An edit is eight bytes: its kind, the part of the image it changes, an offset into that part and a
// value. Kinds: cut the file at the offset; set one byte; set a 32-bit or a 64-bit word to one of a few
// telling values (0, 1, all ones, the largest counts, the file's size, or the value itself); add the value
// to a 64-bit word. The parts are what the loader and the tool read: the ELF header, the program headers,
// the dynamic section, the symbol table (names, kinds and binding, never the addresses, which only the
// code can make sense of), the string table, the hash table, the relocations, the tables' data and
// strings. The code itself is left alone: no check of a file can tell sound machine code from patched.
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loader.h"

#ifndef BRINSQL_FUZZ_PLAIN_LIBRARY
#error "BRINSQL_FUZZ_PLAIN_LIBRARY must name the library the images are made from"
#endif

namespace {

struct Part {
  std::uint64_t offset = 0, size = 0;
  std::uint64_t stride = 0, span = 0;  // where set: only the first `span` bytes of every `stride`
};

std::vector<char> g_image;
std::vector<Part> g_parts;

void add_section_parts() {
  ElfW(Ehdr) h;
  std::memcpy(&h, g_image.data(), sizeof h);
  g_parts.push_back({0, sizeof h});
  g_parts.push_back({h.e_phoff, std::uint64_t{h.e_phnum} * h.e_phentsize});
  std::vector<ElfW(Shdr)> sections(h.e_shnum);
  std::memcpy(sections.data(), g_image.data() + h.e_shoff, sections.size() * sizeof(ElfW(Shdr)));
  const char* names = g_image.data() + sections[h.e_shstrndx].sh_offset;
  for (const ElfW(Shdr) & s : sections) {
    const std::string name = names + s.sh_name;
    if (s.sh_type == SHT_NOBITS || s.sh_size == 0) continue;
    if (name == ".dynsym")  // st_name, st_info, st_other, st_shndx; never st_value or st_size
      g_parts.push_back({s.sh_offset, s.sh_size, sizeof(ElfW(Sym)), 8});
    else if (name == ".dynamic" || name == ".dynstr" || name == ".gnu.hash" || name == ".hash" ||
             name == ".relr.dyn" || name == ".rela.dyn" || name == ".rel.dyn" || name == ".rodata" ||
             name == ".data.rel.ro" || name == ".data" || name == ".init_array" || name == ".fini_array" ||
             name == ".gnu.version" || name == ".gnu.version_d")
      g_parts.push_back({s.sh_offset, s.sh_size});
  }
}

template <typename T>
T read_le(const std::uint8_t* p) {
  T v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void apply(std::vector<char>& image, const std::uint8_t* edit) {
  const std::uint8_t kind = edit[0] % 6;
  const Part& part = g_parts[edit[1] % g_parts.size()];
  const auto offset = read_le<std::uint32_t>(edit + 2);
  const auto value = read_le<std::uint16_t>(edit + 6);
  if (kind == 0) {
    image.resize(std::min<std::size_t>(image.size(), offset % (g_image.size() + 1)));
    return;
  }
  std::uint64_t at = offset % part.size;
  if (part.stride != 0) at = at / part.stride * part.stride + at % part.span;
  at += part.offset;
  const std::uint64_t telling[] = {0,
                                   1,
                                   ~std::uint64_t{0},
                                   0x7fffffff,
                                   0x80000000,
                                   0xffffffff,
                                   g_image.size(),
                                   g_image.size() - 1,
                                   std::uint64_t{1} << 40,
                                   value};
  const std::uint64_t chosen = telling[value % std::size(telling)];
  auto put = [&](std::uint64_t v, std::size_t width) {
    at &= ~std::uint64_t{width - 1};
    if (at + width <= image.size()) std::memcpy(image.data() + at, &v, width);
  };
  switch (kind) {
    case 1:
      if (at < image.size()) image[at] = static_cast<char>(value);
      break;
    case 2:
      put(chosen & 0xffffffff, 4);
      break;
    case 3:
      put(chosen, 8);
      break;
    default: {
      at &= ~std::uint64_t{7};
      if (at + 8 > image.size()) break;
      std::uint64_t word;
      std::memcpy(&word, image.data() + at, 8);
      put(word + static_cast<std::uint64_t>(static_cast<std::int16_t>(value)), 8);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ifstream in(BRINSQL_FUZZ_PLAIN_LIBRARY, std::ios::binary);
  g_image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (g_image.size() < sizeof(ElfW(Ehdr))) {
    std::fprintf(stderr, "library_fuzz: cannot read %s\n", BRINSQL_FUZZ_PLAIN_LIBRARY);
    std::abort();
  }
  add_section_parts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> image = g_image;
  for (std::size_t i = 0; i + 8 <= size && i < 8 * 64; i += 8) apply(image, data + i);

  const int fd = memfd_create("library_fuzz", MFD_CLOEXEC);
  if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    brinsql::tool::Library lib(path);
    // Every table is read whole: what the loader let through must be there.
    std::size_t total = 0;
    for (const InstallStep& s : lib.install()) total += std::strlen(s.objectName) + std::strlen(s.sqlText);
    for (const UpgradeStep& s : lib.upgrade())
      total += std::strlen(s.version) + (s.targetVersion ? std::strlen(s.targetVersion) : 0) +
               (s.sqlText ? std::strlen(s.sqlText) : 0);
    for (const char* line : lib.header()) total += std::strlen(line);
    for (const char* line : lib.body()) total += std::strlen(line);
    if (total == 0 && !lib.install().empty()) std::abort();
  } catch (const brinsql::tool::LoadError& e) {
    if (std::strchr(e.what(), '\n') != nullptr) {
      std::fprintf(stderr, "library_fuzz: property violated: a message of more than one line: %s\n",
                   e.what());
      std::abort();
    }
  }
  close(fd);
  return 0;
}

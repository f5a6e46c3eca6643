#include "library_image.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace brinsql::tool {

namespace {

using Ehdr = ElfW(Ehdr);
using Shdr = ElfW(Shdr);
using Phdr = ElfW(Phdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Rela = ElfW(Rela);
using Rel = ElfW(Rel);
using Addr = ElfW(Addr);
using Relr = Addr;  // a packed relative relocation entry is one address-sized word

// This machine, as an ELF header names it.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
constexpr unsigned kCopyRelocation = R_X86_64_COPY;
constexpr unsigned kRelativeRelocation = R_X86_64_RELATIVE;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
constexpr unsigned kCopyRelocation = R_AARCH64_COPY;
constexpr unsigned kRelativeRelocation = R_AARCH64_RELATIVE;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
constexpr unsigned kCopyRelocation = R_386_COPY;
constexpr unsigned kRelativeRelocation = R_386_RELATIVE;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
constexpr unsigned kCopyRelocation = R_ARM_COPY;
constexpr unsigned kRelativeRelocation = R_ARM_RELATIVE;
#elif defined(__powerpc64__)
constexpr unsigned kMachine = EM_PPC64;
constexpr unsigned kCopyRelocation = R_PPC64_COPY;
constexpr unsigned kRelativeRelocation = R_PPC64_RELATIVE;
#elif defined(__s390x__)
constexpr unsigned kMachine = EM_S390;
constexpr unsigned kCopyRelocation = R_390_COPY;
constexpr unsigned kRelativeRelocation = R_390_RELATIVE;
#elif defined(__riscv)
constexpr unsigned kMachine = EM_RISCV;
constexpr unsigned kCopyRelocation = R_RISCV_COPY;
constexpr unsigned kRelativeRelocation = R_RISCV_RELATIVE;
#else
#error "name this machine's ELF code and copy relocation here"
#endif
#if defined(__i386__) || defined(__arm__)
constexpr Addr kPltRel = DT_REL;
#else
constexpr Addr kPltRel = DT_RELA;
#endif

// The most a library of constant tables may ask the loader to map, and to walk.
constexpr std::uint64_t kMaxSpan = std::uint64_t{1} << 30;
constexpr std::size_t kMaxProgramHeaders = 64;
constexpr std::uint64_t kMaxAlign = std::uint64_t{1} << 24;
constexpr std::size_t kMaxVersionEntries = 4096;

// The symbol index and the type of a relocation's info word (the symbol fields' macros are the same for
// both classes, these are not).
std::uint64_t relocation_symbol(std::uint64_t info) { return kClass == ELFCLASS64 ? info >> 32 : info >> 8; }
unsigned relocation_type(std::uint64_t info) {
  return static_cast<unsigned>(kClass == ELFCLASS64 ? info & 0xffffffff : info & 0xff);
}

struct Bad {
  std::string why;
};

[[noreturn]] void bad(std::string why) { throw Bad{std::move(why)}; }

// [at, at + size) within [0, limit), without overflow.
bool within(std::uint64_t at, std::uint64_t size, std::uint64_t limit) {
  return at <= limit && size <= limit - at;
}

std::string hex(std::uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return "0x" + out;
}

class Image {
 public:
  explicit Image(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }

  // A plain record at a file offset, copied out (the file's bytes need not be aligned for it).
  template <typename T>
  T at(std::uint64_t offset, const char* what) const {
    if (!within(offset, sizeof(T), bytes_.size()))
      bad(std::string(what) + " lies beyond the end of the file");
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  const unsigned char* data() const { return bytes_.data(); }

  void add_load(const Phdr& p) { loads_.push_back(p); }
  const std::vector<Phdr>& loads() const { return loads_; }

  // The file offset of [addr, addr + size) in memory, where one segment's file contents hold all of it:
  // the loader reads its own tables from there.
  std::uint64_t file_offset(std::uint64_t addr, std::uint64_t size, const std::string& what) const {
    for (const Phdr& p : loads_)
      if ((p.p_flags & PF_R) != 0 && addr >= p.p_vaddr && within(addr - p.p_vaddr, size, p.p_filesz))
        return p.p_offset + (addr - p.p_vaddr);
    bad(what + " (" + hex(addr) + ", " + std::to_string(size) +
        " bytes) lies outside the loaded file contents");
  }

  // Whether [addr, addr + size) lies in the memory of one writable segment.
  bool writable(std::uint64_t addr, std::uint64_t size) const {
    for (const Phdr& p : loads_)
      if ((p.p_flags & (PF_R | PF_W)) == (PF_R | PF_W) && addr >= p.p_vaddr &&
          within(addr - p.p_vaddr, size, p.p_memsz))
        return true;
    return false;
  }

  void set_header(const Ehdr& h) { header_ = h; }
  const Ehdr& header() const { return header_; }

  bool executable(std::uint64_t addr, std::uint64_t size) const {
    for (const Phdr& p : loads_)
      if ((p.p_flags & PF_X) != 0 && addr >= p.p_vaddr && within(addr - p.p_vaddr, size, p.p_filesz))
        return true;
    return false;
  }

  bool in_memory(std::uint64_t addr, std::uint64_t size) const {
    for (const Phdr& p : loads_)
      if (addr >= p.p_vaddr && within(addr - p.p_vaddr, size, p.p_memsz)) return true;
    return false;
  }

 private:
  std::span<const unsigned char> bytes_;
  Ehdr header_{};
  std::vector<Phdr> loads_;
};

void check_header(const Image& image, Ehdr& h) {
  if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0)
    bad("not an ELF file (no ELF magic number)");
  if (image.data()[EI_CLASS] != kClass)
    bad(std::string("an ELF file of another word size (") +
        (image.data()[EI_CLASS] == ELFCLASS64   ? "64"
         : image.data()[EI_CLASS] == ELFCLASS32 ? "32"
                                                : "unknown") +
        "-bit) than this machine's");
  if (image.data()[EI_DATA] != kData) bad("an ELF file of another byte order than this machine's");
  h = image.at<Ehdr>(0, "the ELF header");
  if (h.e_ident[EI_VERSION] != EV_CURRENT || h.e_version != EV_CURRENT)
    bad("an ELF file of an unknown version");
  if (h.e_machine != kMachine)
    bad("a library for another machine (ELF machine " + std::to_string(h.e_machine) + ", this machine is " +
        std::to_string(kMachine) + ")");
  if (h.e_type != ET_DYN)
    bad("not a shared library (ELF type " + std::to_string(h.e_type) + ", a shared library is " +
        std::to_string(ET_DYN) + ")");
  if (h.e_ehsize != sizeof(Ehdr)) bad("the ELF header's size is wrong");
  if (h.e_phentsize != sizeof(Phdr)) bad("the program header entries have the wrong size");
  if (h.e_phnum == 0 || h.e_phnum > kMaxProgramHeaders)
    bad("the number of program headers (" + std::to_string(h.e_phnum) + ") is not sound");
  if (!within(h.e_phoff, std::uint64_t{h.e_phnum} * sizeof(Phdr), image.size()))
    bad("the program headers lie beyond the end of the file");
}

// The program headers: every loaded segment within the file, in ascending order, not overlapping; the
// segments the loader reads (dynamic section, notes) inside loaded file contents.
std::vector<Phdr> check_segments(Image& image, const Ehdr& h) {
  std::vector<Phdr> headers;
  for (std::size_t i = 0; i < h.e_phnum; ++i)
    headers.push_back(image.at<Phdr>(h.e_phoff + i * sizeof(Phdr), "a program header"));
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const Phdr& p = headers[i];
    const std::string name = "program header " + std::to_string(i);
    if (!within(p.p_offset, p.p_filesz, image.size()))
      bad(name + ": its segment lies beyond the end of the file");
    if (p.p_type != PT_LOAD) continue;
    if (p.p_filesz > p.p_memsz) bad(name + ": a loaded segment holds more of the file than of memory");
    if (p.p_align > kMaxAlign) bad(name + ": a loaded segment asks for an alignment beyond reason");
    if (p.p_align > 1 &&
        ((p.p_align & (p.p_align - 1)) != 0 || p.p_align < page || (p.p_vaddr - p.p_offset) % p.p_align != 0))
      bad(name + ": a loaded segment is not aligned");
    if (!within(p.p_vaddr, p.p_memsz, kMaxSpan)) bad(name + ": a loaded segment lies too far out");
    if (!image.loads().empty() && p.p_vaddr < end)
      bad(name + ": loaded segments overlap or are out of order");
    end = p.p_vaddr + p.p_memsz;
    image.add_load(p);
  }
  if (image.loads().empty()) bad("no loaded segment");
  return headers;
}

// The dynamic entries a library of constant tables may carry; any other asks the loader for work that is
// not checked here.
bool known_tag(std::int64_t tag) {
  switch (tag) {
    case DT_NEEDED:
    case DT_PLTRELSZ:
    case DT_PLTGOT:
    case DT_HASH:
    case DT_STRTAB:
    case DT_SYMTAB:
    case DT_RELA:
    case DT_RELASZ:
    case DT_RELAENT:
    case DT_STRSZ:
    case DT_SYMENT:
    case DT_INIT:
    case DT_FINI:
    case DT_SONAME:
    case DT_RPATH:
    case DT_SYMBOLIC:
    case DT_REL:
    case DT_RELSZ:
    case DT_RELENT:
    case DT_PLTREL:
    case DT_DEBUG:
    case DT_TEXTREL:
    case DT_JMPREL:
    case DT_BIND_NOW:
    case DT_INIT_ARRAY:
    case DT_FINI_ARRAY:
    case DT_INIT_ARRAYSZ:
    case DT_FINI_ARRAYSZ:
    case DT_RUNPATH:
    case DT_FLAGS:
    case DT_RELRSZ:
    case DT_RELR:
    case DT_RELRENT:
    case DT_GNU_HASH:
    case DT_VERSYM:
    case DT_RELACOUNT:
    case DT_RELCOUNT:
    case DT_FLAGS_1:
    case DT_VERDEF:
    case DT_VERDEFNUM:
    case DT_VERNEED:
    case DT_VERNEEDNUM:
      return true;
    default:
      return false;
  }
}

struct Dynamic {
  std::optional<Addr> value[DT_NUM];
  std::uint64_t start = 0, size = 0;  // the section in memory
  std::optional<Addr> gnu_hash, versym, verdef, verdefnum, verneed, verneednum, flags_1;
};

Dynamic read_dynamic(const Image& image, const std::vector<Phdr>& headers) {
  const Phdr* dynamic = nullptr;
  for (const Phdr& p : headers)
    if (p.p_type == PT_DYNAMIC) {
      if (dynamic != nullptr) bad("two dynamic sections");
      dynamic = &p;
    }
  if (dynamic == nullptr) bad("no dynamic section");
  const std::uint64_t at = image.file_offset(dynamic->p_vaddr, dynamic->p_filesz, "the dynamic section");
  Dynamic d;
  d.start = dynamic->p_vaddr;
  d.size = dynamic->p_memsz;
  std::set<std::uint64_t> seen;
  for (std::uint64_t i = 0;; ++i) {
    if ((i + 1) * sizeof(Dyn) > dynamic->p_filesz) bad("the dynamic section has no end");
    const Dyn e = image.at<Dyn>(at + i * sizeof(Dyn), "the dynamic section");
    if (e.d_tag == DT_NULL) break;
    if (!known_tag(e.d_tag))
      bad("the dynamic section holds an entry of unknown kind (" + hex(static_cast<std::uint64_t>(e.d_tag)) +
          ")");
    const auto tag = static_cast<std::uint64_t>(e.d_tag);
    // The platform loader keeps the last entry of a kind; a linker writes each once (but the libraries
    // needed), so a second one is a damaged section, whichever of the two is meant.
    if (e.d_tag != DT_NEEDED && !seen.insert(tag).second)
      bad("the dynamic section holds two entries of one kind (" + hex(tag) + ")");
    if (tag < DT_NUM)
      d.value[tag] = e.d_un.d_val;
    else if (e.d_tag == DT_GNU_HASH)
      d.gnu_hash = e.d_un.d_ptr;
    else if (e.d_tag == DT_VERSYM)
      d.versym = e.d_un.d_ptr;
    else if (e.d_tag == DT_VERDEF)
      d.verdef = e.d_un.d_ptr;
    else if (e.d_tag == DT_VERDEFNUM)
      d.verdefnum = e.d_un.d_val;
    else if (e.d_tag == DT_VERNEED)
      d.verneed = e.d_un.d_ptr;
    else if (e.d_tag == DT_VERNEEDNUM)
      d.verneednum = e.d_un.d_val;
    else if (e.d_tag == DT_FLAGS_1)
      d.flags_1 = e.d_un.d_val;
  }
  return d;
}

class Linking {
 public:
  Linking(const Image& image, const Dynamic& d) : image_(image), d_(d) {}

  // Each name defined as an exported function inside an executable segment.
  void check_functions(std::span<const char* const> functions) const {
    const std::uint64_t table =
        image_.file_offset(*d_.value[DT_SYMTAB], symbols_ * sizeof(Sym), "the symbol table");
    for (const char* wanted : functions) {
      std::optional<Sym> found;
      for (std::uint64_t i = 1; i < symbols_ && !found; ++i) {
        const Sym s = image_.at<Sym>(table + i * sizeof(Sym), "the symbol table");
        const unsigned bind = ELF64_ST_BIND(s.st_info);
        if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
            ELF64_ST_VISIBILITY(s.st_other) == STV_HIDDEN || ELF64_ST_VISIBILITY(s.st_other) == STV_INTERNAL)
          continue;
        const char* name = reinterpret_cast<const char*>(image_.data() + strings_ + s.st_name);
        if (std::strcmp(name, wanted) == 0) found = s;
      }
      if (!found) bad(std::string("the library does not export ") + wanted);
      if (ELF64_ST_TYPE(found->st_info) != STT_FUNC)
        bad(std::string(wanted) + " is exported as " +
            (ELF64_ST_TYPE(found->st_info) == STT_OBJECT ? "data" : "something other than a plain function") +
            ", not as a function");
      if (!image_.executable(found->st_value, std::max<std::uint64_t>(found->st_size, 1)))
        bad(std::string(wanted) + " does not lie in the library's code");
      check_code_section(*found, wanted);
    }
  }

  // The section that holds a function's code, as the section headers describe it, where the program
  // headers map it: two descriptions of one layout, which agree in every sound file.
  void check_code_section(const Sym& s, const std::string& function) const {
    const Ehdr& h = image_.header();
    if (s.st_shndx >= h.e_shnum) bad(function + " names no section of the library");
    const auto section =
        image_.at<Shdr>(h.e_shoff + std::uint64_t{s.st_shndx} * sizeof(Shdr), "a section header");
    const std::uint64_t size = std::max<std::uint64_t>(s.st_size, 1);
    if (section.sh_type != SHT_PROGBITS ||
        (section.sh_flags & (SHF_ALLOC | SHF_EXECINSTR)) != (SHF_ALLOC | SHF_EXECINSTR) ||
        s.st_value < section.sh_addr || !within(s.st_value - section.sh_addr, size, section.sh_size))
      bad(function + " does not lie in a section of code");
  }

  void check() {
    check_strings();
    symbols_ = std::max(gnu_hash_symbols(), sysv_hash_symbols());
    if (symbols_ == 0) bad("no symbol hash table");
    if (!d_.value[DT_SYMTAB]) bad("no symbol table");
    if (d_.value[DT_SYMENT] && *d_.value[DT_SYMENT] != sizeof(Sym))
      bad("the symbol entries have the wrong size");
    const std::uint64_t table =
        image_.file_offset(*d_.value[DT_SYMTAB], symbols_ * sizeof(Sym), "the symbol table");
    for (std::uint64_t i = 0; i < symbols_; ++i)
      name(image_.at<Sym>(table + i * sizeof(Sym), "the symbol table").st_name,
           "symbol " + std::to_string(i));
    for (int tag : {DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH})
      if (d_.value[tag]) name(*d_.value[tag], "the dynamic section's library names");
    check_versions();
    check_relocations();
    check_code_arrays();
    if (d_.value[DT_TEXTREL] || (d_.value[DT_FLAGS] && (*d_.value[DT_FLAGS] & DF_TEXTREL) != 0))
      bad("the library relocates its own code");
    // What a library of constant tables may ask of the loader: binding at once, a search path of its
    // own. Not to stay loaded for good, to be global, to go first, to have static thread-local storage.
    if (const Addr flags = d_.value[DT_FLAGS].value_or(0);
        (flags & ~Addr{DF_ORIGIN | DF_SYMBOLIC | DF_BIND_NOW}) != 0)
      bad("the library asks the loader for more than a library of tables needs (flags " + hex(flags) + ")");
    if (const Addr flags = d_.flags_1.value_or(0);
        (flags & ~Addr{DF_1_NOW | DF_1_ORIGIN | DF_1_NODEFLIB}) != 0)
      bad("the library asks the loader for more than a library of tables needs (flags " + hex(flags) + ")");
  }

 private:
  void check_strings() {
    if (!d_.value[DT_STRTAB] || !d_.value[DT_STRSZ] || *d_.value[DT_STRSZ] == 0) bad("no string table");
    strings_ = image_.file_offset(*d_.value[DT_STRTAB], *d_.value[DT_STRSZ], "the string table");
    strings_size_ = *d_.value[DT_STRSZ];
    if (image_.data()[strings_ + strings_size_ - 1] != '\0') bad("the string table does not end in a NUL");
  }

  void name(std::uint64_t offset, const std::string& what) const {
    if (offset >= strings_size_) bad(what + ": a name lies outside the string table");
  }

  // The number of symbols the GNU hash table reaches, each chain ending inside the table.
  std::uint64_t gnu_hash_symbols() const {
    if (!d_.gnu_hash) return 0;
    struct Head {
      std::uint32_t buckets, bias, bloom_words, shift;
    };
    const std::uint64_t at = image_.file_offset(*d_.gnu_hash, sizeof(Head), "the GNU hash table");
    const Head h = image_.at<Head>(at, "the GNU hash table");
    if (h.buckets == 0 || h.bloom_words == 0) bad("the GNU hash table is empty");
    // The platform loader asserts that the filter is a power of two words long, and stops the process.
    if ((h.bloom_words & (h.bloom_words - 1)) != 0)
      bad("the GNU hash table's filter is not a power of two words long");
    const std::uint64_t bucket_at = *d_.gnu_hash + sizeof(Head) + std::uint64_t{h.bloom_words} * sizeof(Addr);
    const std::uint64_t buckets =
        image_.file_offset(bucket_at, std::uint64_t{h.buckets} * 4, "the GNU hash table's buckets");
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < h.buckets; ++i) {
      const auto b = image_.at<std::uint32_t>(buckets + i * 4, "the GNU hash table");
      if (b != 0 && b < h.bias) bad("the GNU hash table's bucket " + std::to_string(i) + " is not sound");
      last = std::max<std::uint64_t>(last, b);
    }
    if (last == 0) return h.bias;
    const std::uint64_t chain_at = bucket_at + std::uint64_t{h.buckets} * 4;
    for (std::uint64_t i = last;; ++i) {
      if (i - last > (std::uint64_t{1} << 24)) bad("the GNU hash table's chains do not end");
      const std::uint64_t entry =
          image_.file_offset(chain_at + (i - h.bias) * 4, 4, "the GNU hash table's chains");
      if ((image_.at<std::uint32_t>(entry, "the GNU hash table") & 1) != 0) return i + 1;
    }
  }

  std::uint64_t sysv_hash_symbols() const {
    if (!d_.value[DT_HASH]) return 0;
    const std::uint64_t at = image_.file_offset(*d_.value[DT_HASH], 8, "the hash table");
    const auto buckets = image_.at<std::uint32_t>(at, "the hash table");
    const auto chains = image_.at<std::uint32_t>(at + 4, "the hash table");
    if (buckets == 0) bad("the hash table is empty");
    const std::uint64_t entries = std::uint64_t{buckets} + chains;
    const std::uint64_t table = image_.file_offset(*d_.value[DT_HASH] + 8, entries * 4, "the hash table");
    for (std::uint64_t i = 0; i < entries; ++i)
      if (image_.at<std::uint32_t>(table + i * 4, "the hash table") >= chains)
        bad("the hash table is not sound");
    return chains;
  }

  // Version definitions and needs: each chain inside the file, each name in the string table, and every
  // symbol's version index one of them.
  void check_versions() {
    std::uint64_t highest = 0;
    if (d_.verdef) {
      std::uint64_t at = *d_.verdef;
      for (std::size_t n = 0;; ++n) {
        if (n > kMaxVersionEntries) bad("too many version definitions");
        const auto def = image_.at<ElfW(Verdef)>(
            image_.file_offset(at, sizeof(ElfW(Verdef)), "a version definition"), "a version definition");
        if (def.vd_version != VER_DEF_CURRENT) bad("a version definition of an unknown version");
        highest = std::max<std::uint64_t>(highest, def.vd_ndx & 0x7fff);
        std::uint64_t aux = at + def.vd_aux;
        for (std::size_t k = 0; k < def.vd_cnt; ++k) {
          const auto a = image_.at<ElfW(Verdaux)>(
              image_.file_offset(aux, sizeof(ElfW(Verdaux)), "a version definition's name"),
              "a version name");
          name(a.vda_name, "a version definition");
          aux += a.vda_next;
        }
        if (def.vd_next == 0) break;
        at += def.vd_next;
      }
    }
    if (d_.verneed) {
      std::uint64_t at = *d_.verneed;
      for (std::size_t n = 0;; ++n) {
        if (n > kMaxVersionEntries) bad("too many version needs");
        const auto need = image_.at<ElfW(Verneed)>(
            image_.file_offset(at, sizeof(ElfW(Verneed)), "a version need"), "a version need");
        if (need.vn_version != VER_NEED_CURRENT) bad("a version need of an unknown version");
        name(need.vn_file, "a version need");
        std::uint64_t aux = at + need.vn_aux;
        for (std::size_t k = 0; k < need.vn_cnt; ++k) {
          const auto a = image_.at<ElfW(Vernaux)>(
              image_.file_offset(aux, sizeof(ElfW(Vernaux)), "a needed version"), "a needed version");
          name(a.vna_name, "a needed version");
          highest = std::max<std::uint64_t>(highest, a.vna_other & 0x7fff);
          if (a.vna_next == 0) break;
          aux += a.vna_next;
        }
        if (need.vn_next == 0) break;
        at += need.vn_next;
      }
    }
    if (!d_.versym) return;
    const std::uint64_t table = image_.file_offset(*d_.versym, symbols_ * 2, "the symbol versions");
    for (std::uint64_t i = 0; i < symbols_; ++i)
      if ((image_.at<std::uint16_t>(table + i * 2, "the symbol versions") & 0x7fff) > highest)
        bad("symbol " + std::to_string(i) + " names a version that is not defined");
  }

  // What a relocated word becomes: an offset in the library (a relative relocation), or a symbol's value.
  struct Relocated {
    bool relative;
    std::uint64_t value;  // the offset, or the symbol's index
  };

  void relocation_target(std::uint64_t addr, const char* table) {
    if (!image_.writable(addr, sizeof(Addr)))
      bad(std::string(table) + ": a relocation writes outside the writable segments (" + hex(addr) + ")");
    // The loader adjusts the dynamic section in place when it maps the library; a relocation there would
    // move its tables again.
    if (addr + sizeof(Addr) > d_.start && addr < d_.start + d_.size)
      bad(std::string(table) + ": a relocation writes into the dynamic section");
  }

  // The word at `addr` as the file holds it; 0 beyond the file contents, where memory starts zeroed.
  std::uint64_t in_place(std::uint64_t addr) const {
    for (const Phdr& p : image_.loads())
      if (addr >= p.p_vaddr && within(addr - p.p_vaddr, sizeof(Addr), p.p_filesz))
        return image_.at<Addr>(p.p_offset + (addr - p.p_vaddr), "a relocated word");
    return 0;
  }

  template <typename R>
  void check_table(Addr tag, Addr size_tag, const char* table) {
    if (!d_.value[tag]) return;
    const Addr size = d_.value[size_tag].value_or(0);
    if (size % sizeof(R) != 0) bad(std::string(table) + ": the size is no whole number of entries");
    const std::uint64_t at = image_.file_offset(*d_.value[tag], size, table);
    for (std::uint64_t i = 0; i < size / sizeof(R); ++i) {
      const R r = image_.at<R>(at + i * sizeof(R), table);
      relocation_target(r.r_offset, table);
      if (relocation_symbol(r.r_info) >= symbols_)
        bad(std::string(table) + ": a relocation names no symbol of the table");
      if (relocation_type(r.r_info) == kCopyRelocation)
        bad(std::string(table) + ": a copy relocation in a library");
      // An explicit addend, or (Rel) the word in place.
      std::uint64_t addend = 0;
      if constexpr (requires { r.r_addend; })
        addend = static_cast<std::uint64_t>(r.r_addend);
      else
        addend = in_place(r.r_offset);
      if (relocation_type(r.r_info) == kRelativeRelocation)
        relocated_[r.r_offset] = {true, addend};
      else
        relocated_[r.r_offset] = {false, relocation_symbol(r.r_info)};
    }
  }

  void check_relocations() {
    // The platform loader reads a relocation table wherever its size is named, also where its address is
    // not: a size without its table would have it read from address zero.
    constexpr Addr kTables[][3] = {{DT_RELA, DT_RELASZ, DT_RELAENT},
                                   {DT_REL, DT_RELSZ, DT_RELENT},
                                   {DT_JMPREL, DT_PLTRELSZ, DT_PLTREL},
                                   {DT_RELR, DT_RELRSZ, DT_RELRENT}};
    // And it reads the size of every table it is given, without asking whether the size is there.
    for (const auto& [table, size, entry] : kTables) {
      if (!d_.value[table] && (d_.value[size] || d_.value[entry]))
        bad("the dynamic section names the size of a relocation table that it does not name");
      if (d_.value[table] && !d_.value[size])
        bad("the dynamic section names a relocation table without its size");
    }
    if (d_.value[DT_RELA] && d_.value[DT_RELAENT].value_or(0) != sizeof(Rela))
      bad("the relocation entries have the wrong size");
    if (d_.value[DT_REL] && d_.value[DT_RELENT].value_or(0) != sizeof(Rel))
      bad("the relocation entries have the wrong size");
    check_table<Rela>(DT_RELA, DT_RELASZ, "the relocations");
    check_table<Rel>(DT_REL, DT_RELSZ, "the relocations");
    // The loader asserts the kind of relocation this machine uses wherever one is named.
    if (d_.value[kPltRel == DT_RELA ? DT_REL : DT_RELA])
      bad("relocations of a kind this machine does not use");
    if ((d_.value[DT_JMPREL] || d_.value[DT_PLTREL]) && d_.value[DT_PLTREL].value_or(0) != kPltRel)
      bad("the procedure linkage relocations are of the wrong kind");
    if (d_.value[DT_JMPREL]) {
      if (kPltRel == DT_RELA)
        check_table<Rela>(DT_JMPREL, DT_PLTRELSZ, "the procedure linkage relocations");
      else
        check_table<Rel>(DT_JMPREL, DT_PLTRELSZ, "the procedure linkage relocations");
    }
    if (!d_.value[DT_RELR]) return;
    if (d_.value[DT_RELRENT].value_or(0) != sizeof(Relr))
      bad("the packed relocation entries have the wrong size");
    const Addr size = d_.value[DT_RELRSZ].value_or(0);
    if (size % sizeof(Relr) != 0) bad("the packed relocations: the size is no whole number of entries");
    const std::uint64_t at = image_.file_offset(*d_.value[DT_RELR], size, "the packed relocations");
    std::optional<std::uint64_t> where;
    for (std::uint64_t i = 0; i < size / sizeof(Relr); ++i) {
      const Relr entry = image_.at<Relr>(at + i * sizeof(Relr), "the packed relocations");
      if ((entry & 1) == 0) {
        relocation_target(entry, "the packed relocations");
        relocated_[entry] = {true, in_place(entry)};
        where = entry + sizeof(Addr);
        continue;
      }
      if (!where) bad("the packed relocations begin with a bitmap");
      constexpr unsigned kBits = 8 * sizeof(Relr) - 1;
      for (unsigned bit = 0; bit < kBits; ++bit)
        if (((entry >> (bit + 1)) & 1) != 0) {
          const std::uint64_t target = *where + bit * sizeof(Addr);
          relocation_target(target, "the packed relocations");
          relocated_[target] = {true, in_place(target)};
        }
      *where += kBits * sizeof(Addr);
    }
  }

  // A function the loader calls: in the library's code, or a symbol the loader resolves elsewhere.
  void code_pointer(std::uint64_t slot, const char* what) const {
    const auto r = relocated_.find(slot);
    if (r == relocated_.end()) bad(std::string(what) + " holds a function address that is not relocated");
    if (!r->second.relative) return;
    if (!image_.executable(r->second.value, 1))
      bad(std::string(what) + " calls something outside the library's code");
  }

  // The functions the loader calls when it loads and unloads the library: inside its code.
  void check_code_arrays() const {
    for (int tag : {DT_INIT, DT_FINI})
      if (d_.value[tag] && !image_.executable(*d_.value[tag], 1))
        bad("the start-up or clean-up function lies outside the library's code");
    for (auto [tag, size_tag] :
         {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, std::pair{DT_FINI_ARRAY, DT_FINI_ARRAYSZ}})
      if (d_.value[tag]) {
        const Addr size = d_.value[size_tag].value_or(0);
        if (size % sizeof(Addr) != 0 || !image_.writable(*d_.value[tag], size))
          bad("the arrays of start-up and clean-up functions lie outside the loaded data");
        for (Addr at = 0; at < size; at += sizeof(Addr))
          code_pointer(*d_.value[tag] + at, "the arrays of start-up and clean-up functions");
      }
    if (d_.value[DT_PLTGOT] && !image_.writable(*d_.value[DT_PLTGOT], 3 * sizeof(Addr)))
      bad("the global offset table lies outside the writable segments");
  }

  const Image& image_;
  const Dynamic& d_;
  std::uint64_t strings_ = 0;
  std::uint64_t strings_size_ = 0;
  std::uint64_t symbols_ = 0;
  std::map<std::uint64_t, Relocated> relocated_;
};

// The sections the program loads, as the section headers describe them, where the program headers map
// them, with the same permissions: two descriptions of one layout, which agree in every sound file. The
// library's code reads its tables at fixed places; a segment moved, cut or shifted in the file would have
// it read or run other bytes.
void check_sections(const Image& image) {
  const Ehdr& h = image.header();
  if (h.e_shnum == 0 || h.e_shentsize != sizeof(Shdr) ||
      !within(h.e_shoff, std::uint64_t{h.e_shnum} * sizeof(Shdr), image.size()))
    bad("the section headers, which show where code and data lie, are missing or damaged");
  for (std::size_t i = 0; i < h.e_shnum; ++i) {
    const auto s = image.at<Shdr>(h.e_shoff + i * sizeof(Shdr), "a section header");
    if ((s.sh_flags & SHF_ALLOC) == 0 || s.sh_size == 0) continue;
    const bool in_file = s.sh_type != SHT_NOBITS;
    bool mapped = false;
    for (const Phdr& p : image.loads()) {
      if (s.sh_addr < p.p_vaddr ||
          !within(s.sh_addr - p.p_vaddr, s.sh_size, in_file ? p.p_filesz : p.p_memsz))
        continue;
      mapped = (!in_file || p.p_offset + (s.sh_addr - p.p_vaddr) == s.sh_offset) && (p.p_flags & PF_R) != 0 &&
               ((s.sh_flags & SHF_WRITE) == 0 || (p.p_flags & PF_W) != 0) &&
               ((s.sh_flags & SHF_EXECINSTR) == 0 || (p.p_flags & PF_X) != 0);
      break;
    }
    if (!mapped) bad("section " + std::to_string(i) + " is not loaded where and as the section headers say");
  }
}

// What the loader protects after relocating must be writable data, never code.
void check_relro(const Image& image, const std::vector<Phdr>& headers) {
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  for (const Phdr& p : headers) {
    if (p.p_type != PT_GNU_RELRO) continue;
    const std::uint64_t start = p.p_vaddr & ~(page - 1);
    if (!within(p.p_vaddr, p.p_memsz, kMaxSpan))
      bad("the read-only-after-relocation segment lies too far out");
    const std::uint64_t end = (p.p_vaddr + p.p_memsz) & ~(page - 1);
    if (end <= start) continue;
    bool inside = false;
    for (const Phdr& load : image.loads())
      if ((load.p_flags & PF_W) != 0 && start >= (load.p_vaddr & ~(page - 1)) &&
          end <= ((load.p_vaddr + load.p_memsz + page - 1) & ~(page - 1)))
        inside = true;
    // The loader protects whole pages: those of the writable segment, never one beyond the library.
    if (!inside) bad("the read-only-after-relocation segment covers more than writable data");
  }
}

}  // namespace

std::string library_image_fault(std::span<const unsigned char> bytes,
                                std::span<const char* const> functions) {
  try {
    Image image(bytes);
    Ehdr header{};
    check_header(image, header);
    image.set_header(header);
    const std::vector<Phdr> headers = check_segments(image, header);
    for (const Phdr& p : headers) {
      if (p.p_type == PT_TLS) bad("the library has thread-local storage");
      if (p.p_type == PT_NOTE || p.p_type == PT_GNU_PROPERTY)
        image.file_offset(p.p_vaddr, p.p_filesz, "a note");
    }
    check_sections(image);
    check_relro(image, headers);
    const Dynamic dynamic = read_dynamic(image, headers);
    Linking linking(image, dynamic);
    linking.check();
    linking.check_functions(functions);
  } catch (const Bad& b) {
    return b.why;
  }
  return {};
}

}  // namespace brinsql::tool

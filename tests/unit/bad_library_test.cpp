// A bad library never crashes or hangs the tool: truncated copies of the real one, a FIFO, a directory,
// a library for another machine or of another kind, an absurd count, a null statement or package line,
// exports defined as data. Each is refused by the loader with one line that names what is wrong, and by
// the tool, for every command and for --version, with that line and exit code 3.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "loader.h"
#include "tool_process.h"

namespace brinsql::tool {
namespace {

namespace fs = std::filesystem;

std::vector<char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BadLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    real_ = bytes_of(BRINSQL_TEST_LIBRARY);
    ASSERT_GT(real_.size(), sizeof(ElfW(Ehdr)));
  }

  // A copy of the real library changed by `patch`.
  std::string patched(const std::string& name, const std::function<void(std::vector<char>&)>& patch) {
    std::vector<char> bytes = real_;
    patch(bytes);
    write_file(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  ElfW(Ehdr) * header(std::vector<char>& bytes) { return reinterpret_cast<ElfW(Ehdr)*>(bytes.data()); }

  // The entries of the dynamic section, in the file.
  std::span<ElfW(Dyn)> dynamic_entries(std::vector<char>& b) {
    const ElfW(Ehdr)* h = header(b);
    for (int i = 0; i < h->e_phnum; ++i) {
      const auto* p = reinterpret_cast<const ElfW(Phdr)*>(b.data() + h->e_phoff + i * h->e_phentsize);
      if (p->p_type == PT_DYNAMIC)
        return {reinterpret_cast<ElfW(Dyn)*>(b.data() + p->p_offset), p->p_filesz / sizeof(ElfW(Dyn))};
    }
    return {};
  }

  // Where the first loaded segment puts an address of the library, in the file (the hash tables and the
  // symbols lie there).
  std::size_t file_offset(std::vector<char>& b, ElfW(Addr) address) {
    const ElfW(Ehdr)* h = header(b);
    for (int i = 0; i < h->e_phnum; ++i) {
      const auto* p = reinterpret_cast<const ElfW(Phdr)*>(b.data() + h->e_phoff + i * h->e_phentsize);
      if (p->p_type == PT_LOAD && address >= p->p_vaddr && address < p->p_vaddr + p->p_filesz)
        return address - p->p_vaddr + p->p_offset;
    }
    return b.size();
  }

  // Refused by the loader with a message holding `says`, and by the tool with exit code 3 and that one
  // line, for each command that loads the library.
  void expect_refused(const std::string& library, const std::string& says) {
    try {
      Library lib(library);
      ADD_FAILURE() << library << " loaded";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
    const std::vector<std::vector<std::string>> commands = {
        {"--version"}, {"steps"}, {"steps", "--chain"}, {"script", "create"}, {"package", "spec"}};
    for (std::vector<std::string> args : commands) {
      args.insert(args.begin(), {"--library", library});
      const ToolRun r = run_tool_process(dir_.path(), args);
      EXPECT_EQ(r.exit_code, 3) << library << " " << args[2] << ": " << r.err;
      EXPECT_NE(r.err.find(says), std::string::npos) << args[2] << ": " << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args[2] << ": not one line: " << r.err;
      if (args[2] == "--version")
        EXPECT_EQ(r.out, "brinsql 1.0.0\n") << r.out;  // no release is claimed
      else
        EXPECT_EQ(r.out, "") << args[2];
    }
  }

  ScratchDir dir_{"bad-library"};
  std::vector<char> real_;
};

TEST_F(BadLibrary, TruncatedCopiesAreRefused) {
  for (int percent : {1, 5, 10, 25, 50, 75, 90}) {
    SCOPED_TRACE(percent);
    const std::string path = patched("cut" + std::to_string(percent) + ".so",
                                     [&](std::vector<char>& b) { b.resize(b.size() * percent / 100); });
    expect_refused(path, "beyond the end of the file");
  }
  expect_refused(patched("empty.so", [](std::vector<char>& b) { b.clear(); }), "not an ELF file");
  expect_refused(patched("header.so", [](std::vector<char>& b) { b.resize(40); }),
                 "beyond the end of the file");
}

TEST_F(BadLibrary, WhatIsNoFileIsRefusedWithoutWaiting) {
  const fs::path fifo = dir_ / "fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  expect_refused(fifo.string(), "not a regular file");
  expect_refused(dir_.path().string(), "a directory");
  expect_refused((dir_ / "missing.so").string(), "No such file or directory");
}

TEST_F(BadLibrary, AnotherMachineOrKindIsNamed) {
  const auto other_machine =
      static_cast<ElfW(Half)>(header(real_)->e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64);
  expect_refused(patched("machine.so", [&](std::vector<char>& b) { header(b)->e_machine = other_machine; }),
                 "a library for another machine");
  expect_refused(
      patched("class.so",
              [](std::vector<char>& b) { b[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64; }),
      "another word size");
  expect_refused(patched("order.so",
                         [](std::vector<char>& b) {
                           b[EI_DATA] = b[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
                         }),
                 "another byte order");
  expect_refused(patched("program.so", [&](std::vector<char>& b) { header(b)->e_type = ET_EXEC; }),
                 "not a shared library");
  expect_refused(patched("phoff.so", [&](std::vector<char>& b) { header(b)->e_phoff = b.size() - 8; }),
                 "program headers lie beyond the end of the file");
  expect_refused(BRINSQL_TEST_NOT_A_LIBRARY, "not an ELF file");
}

// The platform loader trusts the dynamic section: a relocation table named without its size has it read
// the size through a null pointer, and of two entries of one kind it keeps the last.
TEST_F(BadLibrary, DamagedDynamicSectionsAreRefusedBeforeTheLoaderReadsThem) {
  // Every table the library has that is named with its size: the size's entry becomes a second entry
  // naming the table.
  std::vector<std::pair<ElfW(Sxword), ElfW(Sxword)>> tables;
  for (const auto& [table, size] : {std::pair<ElfW(Sxword), ElfW(Sxword)>{DT_RELR, DT_RELRSZ},
                                    {DT_RELA, DT_RELASZ},
                                    {DT_JMPREL, DT_PLTRELSZ}})
    for (const ElfW(Dyn) & e : dynamic_entries(real_))
      if (e.d_tag == size) tables.emplace_back(table, size);
  ASSERT_FALSE(tables.empty());
  for (const auto& [table, size] : tables) {
    SCOPED_TRACE(table);
    expect_refused(patched("twice" + std::to_string(table) + ".so",
                           [&, size = size, table = table](std::vector<char>& b) {
                             for (ElfW(Dyn) & e : dynamic_entries(b))
                               if (e.d_tag == size) e.d_tag = table;
                           }),
                   "two entries of one kind");
    // Without its size, the table named once.
    expect_refused(patched("nosize" + std::to_string(table) + ".so",
                           [&, size = size](std::vector<char>& b) {
                             for (ElfW(Dyn) & e : dynamic_entries(b))
                               if (e.d_tag == size) e.d_tag = DT_DEBUG;
                           }),
                   "a relocation table without its size");
  }
}

// The platform loader asserts that the GNU hash table's filter is a power of two words long, and stops the
// whole process where it is not.
TEST_F(BadLibrary, AHashFilterThatTheLoaderWouldStopOnIsRefused) {
  ElfW(Addr) table = 0;
  for (const ElfW(Dyn) & e : dynamic_entries(real_))
    if (e.d_tag == DT_GNU_HASH) table = e.d_un.d_ptr;
  ASSERT_NE(table, 0u);
  expect_refused(patched("bloom.so",
                         [&](std::vector<char>& b) {
                           const std::size_t at = file_offset(b, table) + 8;  // buckets, bias, then words
                           ASSERT_LT(at + 4, b.size());
                           const std::uint32_t three = 3;
                           std::memcpy(b.data() + at, &three, sizeof three);
                         }),
                 "filter is not a power of two words long");
}

TEST_F(BadLibrary, BrokenTablesAreNamedByExportAndRecord) {
  expect_refused(
      BRINSQL_TEST_BAD_COUNT,
      "GetNumInstallSteps returns 2147483647, but GetInstallArray's table of 2147483647 records does "
      "not fit in the library's data");
  expect_refused(BRINSQL_TEST_BAD_NULL_STATEMENT, "GetInstallArray: step 1's sqlText is null");
  expect_refused(BRINSQL_TEST_BAD_NULL_LINE, "GetBatchUserPackageHeader: line 1 is null");
  expect_refused(BRINSQL_TEST_BAD_DATA_EXPORTS, "GetInstallArray is exported as data, not as a function");
  expect_refused(BRINSQL_TEST_PARTIAL_LIBRARY, "the library does not export GetUpgradeArray");
}

TEST_F(BadLibrary, AnEmptyPathIsAUsageError) {
  const ToolRun r = run_tool_process(dir_.path(), {"--library", "", "steps"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("--library: the path is empty"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(BadLibrary, TheRealLibraryStillServesVersion) {
  const ToolRun r = run_tool_process(dir_.path(), {"--library", BRINSQL_TEST_LIBRARY, "--version"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("brinsql 1.0.0\nlibrary ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nrepository release 4.1.11.0.0\n")) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace brinsql::tool

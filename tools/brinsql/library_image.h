// What a library file must be before the platform loader is let near it: a regular file that holds a
// sound shared object for this machine. The loader maps what the headers describe and reads its own tables
// through them without checking them; a truncated or damaged file would fault inside it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace brinsql::tool {

// Empty where `image` is a shared object that the platform loader can map and link without reading
// outside the file or writing outside its writable segments: its ELF header for this machine (class,
// byte order, machine, type ET_DYN), its program headers and every loaded segment within the file, its
// dynamic section, string and symbol tables, hash table, symbol versions and relocations within what is
// loaded; and each of `functions` exported as a function that lies in the library's code. Otherwise one
// line that names the first fault.
std::string library_image_fault(std::span<const unsigned char> image, std::span<const char* const> functions);

}  // namespace brinsql::tool

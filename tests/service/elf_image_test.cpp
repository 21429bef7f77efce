// The ELF reader over bytes in memory: real libraries of the build, the same bytes altered
// the way a file of another machine or a hostile file would be, and files that are no ELF.
#include "plugin/elf_image.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "reply_json.h"
#include "temp_root.h"

namespace {

using plugin::ElfVerdict;
using Kind = ElfVerdict::Kind;
using Bytes = std::string;

const std::vector<std::string> kExports = {"Invoke", "Myfree"};

Bytes LibraryBytes(const std::string& plugin) {
  const Bytes bytes = testsupport::ReadWholeFile(servicetest::PluginPath(plugin));
  EXPECT_GT(bytes.size(), sizeof(Elf64_Ehdr)) << plugin;
  return bytes;
}

// Every read is checked to stay within the bytes the reader was told of.
ElfVerdict Inspect(const Bytes& bytes, const std::vector<std::string>& wanted = kExports) {
  const plugin::ReadAt read = [&](std::uint64_t offset, void* out, std::size_t length) {
    EXPECT_TRUE(offset <= bytes.size() && length <= bytes.size() - offset)
        << "read of " << length << " at " << offset << " in " << bytes.size();
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, length);
    return true;
  };
  return plugin::InspectElfImage(read, bytes.size(), wanted);
}

template <typename T>
Bytes With(Bytes bytes, std::size_t offset, T value) {
  bytes.replace(offset, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
  return bytes;
}

Elf64_Ehdr HeaderOf(const Bytes& bytes) {
  Elf64_Ehdr header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  return header;
}

// The program header of a type turned into another.
Bytes WithProgramHeaderType(Bytes bytes, std::uint32_t from, std::uint32_t to) {
  const Elf64_Ehdr header = HeaderOf(bytes);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    const std::size_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
    std::uint32_t type = 0;
    std::memcpy(&type, bytes.data() + at, sizeof type);
    if (type == from) bytes = With(bytes, at, to);
  }
  return bytes;
}

TEST(ElfImage, LibrariesOfTheBuildAreToldByTheirExports) {
  const struct {
    const char* plugin;
    Kind kind;
    std::string detail;
  } cases[] = {
      {"zel_plugin_alpha", Kind::kLibrary, ""},
      {"zel_plugin_sysv_hash", Kind::kLibrary, ""},  // symbols counted by DT_HASH
      {"zel_plugin_no_myfree", Kind::kMissingExport, "it does not export Myfree"},
      {"zel_plugin_no_invoke", Kind::kMissingExport, "it does not export Invoke"},
  };
  for (const auto& c : cases) {
    const ElfVerdict verdict = Inspect(LibraryBytes(c.plugin));
    EXPECT_EQ(verdict.kind, c.kind) << c.plugin << ": " << verdict.detail;
    EXPECT_EQ(verdict.detail, c.detail) << c.plugin;
  }
  // Functions it only imports do not count: the C library's free is used, not defined.
  const ElfVerdict imports = Inspect(LibraryBytes("zel_plugin_alpha"), {"Invoke", "free"});
  EXPECT_EQ(imports.kind, Kind::kMissingExport);
  EXPECT_EQ(imports.detail, "it does not export free");
}

TEST(ElfImage, FilesOfAnotherMachineOrKindAreNotLibraries) {
  const Bytes library = LibraryBytes("zel_plugin_alpha");
  Bytes elf32(52, '\0');  // a 32-bit library's header, a few bytes as written by hand
  std::memcpy(elf32.data(),
              "\x7f"
              "ELF\x01\x01\x01",
              7);
  elf32 = With<std::uint16_t>(With<std::uint16_t>(elf32, 16, ET_DYN), 18, EM_386);
  const struct {
    const char* what;
    Bytes bytes;
    std::string detail;
  } cases[] = {
      {"empty", "", "not an ELF file"},
      {"text", "#!/bin/sh\nexit 0\n", "not an ELF file"},
      {"magic broken", With<char>(library, 1, 'X'), "not an ELF file"},
      {"32-bit", elf32, "an ELF file of another word size"},
      {"class byte", With<std::uint8_t>(library, EI_CLASS, ELFCLASS32),
       "an ELF file of another word size"},
      {"byte order", With<std::uint8_t>(library, EI_DATA, ELFDATA2MSB),
       "an ELF file of another byte order"},
      {"machine", With<std::uint16_t>(library, offsetof(Elf64_Ehdr, e_machine), EM_AARCH64),
       "an ELF file for another machine (183)"},
      {"executable", With<std::uint16_t>(library, offsetof(Elf64_Ehdr, e_type), ET_EXEC),
       "an ELF file but not a shared object (type 2)"},
      {"program headers past the end",
       With<std::uint64_t>(library, offsetof(Elf64_Ehdr, e_phoff), library.size() - 8),
       "its program headers are malformed"},
      {"program header size", With<std::uint16_t>(library, offsetof(Elf64_Ehdr, e_phentsize), 1),
       "its program headers are malformed"},
      {"nothing to load", WithProgramHeaderType(library, PT_LOAD, PT_NULL),
       "it has nothing to load"},
  };
  for (const auto& c : cases) {
    const ElfVerdict verdict = Inspect(c.bytes);
    EXPECT_EQ(verdict.kind, Kind::kNotALibrary) << c.what;
    EXPECT_EQ(verdict.detail, c.detail) << c.what;
  }
}

TEST(ElfImage, SectionHeadersServeWhenTheDynamicSegmentCannot) {
  const Bytes library = LibraryBytes("zel_plugin_alpha");
  const Bytes noDynamic = WithProgramHeaderType(library, PT_DYNAMIC, PT_NULL);
  EXPECT_EQ(Inspect(noDynamic).kind, Kind::kLibrary);
  const ElfVerdict neither =
      Inspect(With<std::uint16_t>(noDynamic, offsetof(Elf64_Ehdr, e_shnum), 0));
  EXPECT_EQ(neither.kind, Kind::kMissingExport);
  EXPECT_EQ(neither.detail, "it has no dynamic symbol table, so it exports nothing");
}

// Cut short anywhere or with any byte of its headers and tables changed, a library gives a
// verdict without a read outside it (the reading callback fails the test on one).
TEST(ElfImage, HostileBytesOnlyEverGiveAVerdict) {
  const Bytes library = LibraryBytes("zel_plugin_alpha");
  for (std::size_t length = 0; length < library.size(); length += 61) {
    const ElfVerdict verdict = Inspect(library.substr(0, length));
    if (verdict.kind != Kind::kLibrary) {
      EXPECT_NE(verdict.detail, "") << "cut at " << length;
    }
  }
  EXPECT_EQ(Inspect(library.substr(0, 100)).detail, "its program headers are malformed");
  const std::size_t headers = std::min<std::size_t>(library.size(), 4096);
  for (std::size_t at = 0; at < headers; ++at) {
    for (unsigned char value : {0x00, 0x7f, 0xff}) {
      Bytes altered = library;
      altered[at] = static_cast<char>(value);
      const ElfVerdict verdict = Inspect(altered);
      if (verdict.kind != Kind::kLibrary) {
        EXPECT_NE(verdict.detail, "") << at;
      }
    }
  }
}

}  // namespace

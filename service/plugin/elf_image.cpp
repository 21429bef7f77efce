#include "plugin/elf_image.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace plugin {
namespace {

// This build's own kind of file: a library of any other cannot be loaded into it.
#if __SIZEOF_POINTER__ == 8
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
using Dyn = Elf64_Dyn;
using Sym = Elf64_Sym;
using Addr = Elf64_Addr;
constexpr unsigned char kClass = ELFCLASS64;
#define ZEL_ST_BIND ELF64_ST_BIND
#define ZEL_ST_TYPE ELF64_ST_TYPE
#define ZEL_ST_VISIBILITY ELF64_ST_VISIBILITY
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
using Dyn = Elf32_Dyn;
using Sym = Elf32_Sym;
using Addr = Elf32_Addr;
constexpr unsigned char kClass = ELFCLASS32;
#define ZEL_ST_BIND ELF32_ST_BIND
#define ZEL_ST_TYPE ELF32_ST_TYPE
#define ZEL_ST_VISIBILITY ELF32_ST_VISIBILITY
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr std::uint16_t kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr std::uint16_t kMachine = EM_S390;
#else
#error "the ELF machine of this build is not known"
#endif

// Bounds no real library comes near; a file that claims more is not read that far.
constexpr std::uint64_t kMaxHeaders = 4096;
constexpr std::uint64_t kMaxDynamicEntries = 4096;
constexpr std::uint64_t kMaxSymbols = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxHashBuckets = std::uint64_t{1} << 16;
constexpr std::size_t kSymbolsPerRead = 128;

class File {
 public:
  File(const ReadAt& read, std::uint64_t size) : read_(read), size_(size) {}

  bool holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  bool get(std::uint64_t offset, void* out, std::uint64_t length) const {
    return holds(offset, length) && read_(offset, out, static_cast<std::size_t>(length));
  }
  template <typename T>
  bool get(std::uint64_t offset, T& out) const {
    return get(offset, &out, sizeof out);
  }

 private:
  const ReadAt& read_;
  std::uint64_t size_;
};

struct SymbolTable {
  std::uint64_t symbols = 0;  // file offsets
  std::uint64_t count = 0;
  std::uint64_t strings = 0;
  std::uint64_t stringsSize = 0;
};

// The file offset of [address, address + length) when it lies in the file part of one
// loadable segment.
bool ToOffset(const std::vector<Phdr>& loads, std::uint64_t address, std::uint64_t length,
              std::uint64_t& offset) {
  for (const Phdr& load : loads) {
    if (address < load.p_vaddr) continue;
    const std::uint64_t into = address - load.p_vaddr;
    if (into > load.p_filesz || length > load.p_filesz - into) continue;
    if (into > UINT64_MAX - load.p_offset) continue;
    offset = load.p_offset + into;
    return true;
  }
  return false;
}

// The number of dynamic symbols by the GNU hash table: one past the highest index reachable.
bool CountByGnuHash(const File& file, std::uint64_t table, std::uint64_t& count) {
  std::uint32_t head[4];  // buckets, first hashed symbol, bloom words, bloom shift
  if (!file.get(table, head, sizeof head)) return false;
  const std::uint64_t buckets = head[0], first = head[1], bloomWords = head[2];
  if (buckets == 0 || buckets > kMaxHashBuckets || bloomWords > kMaxHashBuckets) return false;
  const std::uint64_t bucketsAt = table + sizeof head + bloomWords * sizeof(Addr);
  std::vector<std::uint32_t> bucket(buckets);
  if (!file.get(bucketsAt, bucket.data(), buckets * sizeof(std::uint32_t))) return false;
  const std::uint64_t last = *std::max_element(bucket.begin(), bucket.end());
  if (last < first) {
    count = first;
    return count <= kMaxSymbols;
  }
  const std::uint64_t chains = bucketsAt + buckets * sizeof(std::uint32_t);
  // The last chain ends at the entry with its low bit set.
  for (std::uint64_t index = last; index < kMaxSymbols; ++index) {
    std::uint32_t value = 0;
    if (!file.get(chains + (index - first) * sizeof value, value)) return false;
    if (value & 1) {
      count = index + 1;
      return true;
    }
  }
  return false;
}

bool FromDynamicSection(const File& file, const std::vector<Phdr>& loads, const Phdr& dynamic,
                        SymbolTable& table) {
  if (!file.holds(dynamic.p_offset, dynamic.p_filesz)) return false;
  std::uint64_t symtab = 0, strtab = 0, strsz = 0, syment = sizeof(Sym), hash = 0, gnuHash = 0;
  bool haveSymtab = false, haveStrtab = false, haveStrsz = false;
  const std::uint64_t entries =
      std::min<std::uint64_t>(dynamic.p_filesz / sizeof(Dyn), kMaxDynamicEntries);
  for (std::uint64_t i = 0; i < entries; ++i) {
    Dyn entry{};
    if (!file.get(dynamic.p_offset + i * sizeof entry, entry)) return false;
    if (entry.d_tag == DT_NULL) break;
    const std::uint64_t value = entry.d_un.d_val;
    switch (entry.d_tag) {
      case DT_SYMTAB:
        symtab = value, haveSymtab = true;
        break;
      case DT_STRTAB:
        strtab = value, haveStrtab = true;
        break;
      case DT_STRSZ:
        strsz = value, haveStrsz = true;
        break;
      case DT_SYMENT:
        syment = value;
        break;
      case DT_HASH:
        hash = value;
        break;
      case DT_GNU_HASH:
        gnuHash = value;
        break;
      default:
        break;
    }
  }
  if (!haveSymtab || !haveStrtab || !haveStrsz || syment != sizeof(Sym)) return false;
  if (!ToOffset(loads, strtab, strsz, table.strings)) return false;
  table.stringsSize = strsz;
  std::uint64_t at = 0;
  if (hash != 0 && ToOffset(loads, hash, 2 * sizeof(std::uint32_t), at)) {
    std::uint32_t head[2];  // buckets, chain length (= the number of symbols)
    if (!file.get(at, head, sizeof head)) return false;
    table.count = head[1];
  } else if (gnuHash != 0 && ToOffset(loads, gnuHash, 4 * sizeof(std::uint32_t), at)) {
    if (!CountByGnuHash(file, at, table.count)) return false;
  } else {
    return false;
  }
  if (table.count > kMaxSymbols) return false;
  return ToOffset(loads, symtab, table.count * sizeof(Sym), table.symbols);
}

bool FromSectionHeaders(const File& file, const Ehdr& header, SymbolTable& table) {
  if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 || header.e_shnum > kMaxHeaders ||
      !file.holds(header.e_shoff, header.e_shnum * sizeof(Shdr)))
    return false;
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    Shdr section{}, strings{};
    if (!file.get(header.e_shoff + i * sizeof section, section)) return false;
    if (section.sh_type != SHT_DYNSYM) continue;
    if (section.sh_entsize != sizeof(Sym) || section.sh_link >= header.e_shnum ||
        !file.get(header.e_shoff + std::uint64_t{section.sh_link} * sizeof strings, strings))
      return false;
    table.symbols = section.sh_offset;
    table.count = std::min<std::uint64_t>(section.sh_size / sizeof(Sym), kMaxSymbols);
    table.strings = strings.sh_offset;
    table.stringsSize = strings.sh_size;
    return true;
  }
  return false;
}

// A function the library itself defines and lets others call.
bool IsExportedFunction(const Sym& symbol) {
  const unsigned bind = ZEL_ST_BIND(symbol.st_info);
  const unsigned visibility = ZEL_ST_VISIBILITY(symbol.st_other);
  return symbol.st_shndx != SHN_UNDEF && ZEL_ST_TYPE(symbol.st_info) == STT_FUNC &&
         (bind == STB_GLOBAL || bind == STB_WEAK) &&
         (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
}

ElfVerdict Verdict(ElfVerdict::Kind kind, std::string detail) {
  return ElfVerdict{kind, std::move(detail)};
}

ElfVerdict NotALibrary(std::string detail) {
  return Verdict(ElfVerdict::Kind::kNotALibrary, std::move(detail));
}

}  // namespace

ElfVerdict InspectElfImage(const ReadAt& read, std::uint64_t fileSize,
                           const std::vector<std::string>& wanted) {
  const File file(read, fileSize);
  // The identification first: a 32-bit header is shorter than this build's.
  unsigned char ident[EI_NIDENT];
  if (!file.get(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return NotALibrary("not an ELF file");
  if (ident[EI_CLASS] != kClass) return NotALibrary("an ELF file of another word size");
  if (ident[EI_DATA] != kByteOrder) return NotALibrary("an ELF file of another byte order");
  Ehdr header{};
  if (!file.get(0, header)) return NotALibrary("an ELF file cut short");
  if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
    return NotALibrary("an ELF file of an unknown version");
  if (header.e_machine != kMachine)
    return NotALibrary("an ELF file for another machine (" + std::to_string(header.e_machine) +
                       ")");
  if (header.e_type != ET_DYN)
    return NotALibrary("an ELF file but not a shared object (type " +
                       std::to_string(header.e_type) + ")");

  if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 || header.e_phnum > kMaxHeaders ||
      !file.holds(header.e_phoff, header.e_phnum * sizeof(Phdr)))
    return NotALibrary("its program headers are malformed");
  std::vector<Phdr> loads;
  const Phdr* dynamic = nullptr;
  std::vector<Phdr> headers(header.e_phnum);
  for (std::uint64_t i = 0; i < headers.size(); ++i) {
    if (!file.get(header.e_phoff + i * sizeof(Phdr), headers[i]))
      return NotALibrary("its program headers are malformed");
    if (headers[i].p_type == PT_LOAD) loads.push_back(headers[i]);
    if (headers[i].p_type == PT_DYNAMIC && dynamic == nullptr) dynamic = &headers[i];
  }
  if (loads.empty()) return NotALibrary("it has nothing to load");

  SymbolTable table;
  if (!(dynamic != nullptr && FromDynamicSection(file, loads, *dynamic, table)) &&
      !FromSectionHeaders(file, header, table))
    return Verdict(ElfVerdict::Kind::kMissingExport,
                   "it has no dynamic symbol table, so it exports nothing");
  if (!file.holds(table.symbols, table.count * sizeof(Sym)) ||
      !file.holds(table.strings, table.stringsSize))
    return NotALibrary("its dynamic symbol table lies outside the file");

  std::size_t longest = 0;
  for (const std::string& name : wanted) longest = std::max(longest, name.size());
  std::vector<bool> found(wanted.size(), false);
  Sym chunk[kSymbolsPerRead];
  std::string name(longest + 1, '\0');
  // Symbol 0 is the undefined symbol.
  for (std::uint64_t first = 1; first < table.count; first += kSymbolsPerRead) {
    const std::uint64_t n = std::min<std::uint64_t>(kSymbolsPerRead, table.count - first);
    if (!file.get(table.symbols + first * sizeof(Sym), chunk, n * sizeof(Sym)))
      return NotALibrary("its dynamic symbol table cannot be read");
    for (std::uint64_t i = 0; i < n; ++i) {
      const Sym& symbol = chunk[i];
      if (!IsExportedFunction(symbol) || symbol.st_name >= table.stringsSize) continue;
      // A name ends at its NUL, within the string table.
      const std::uint64_t room =
          std::min<std::uint64_t>(longest + 1, table.stringsSize - symbol.st_name);
      std::fill(name.begin(), name.end(), '\0');
      if (!file.get(table.strings + symbol.st_name, name.data(), room))
        return NotALibrary("its dynamic string table cannot be read");
      for (std::size_t w = 0; w < wanted.size(); ++w)
        if (room > wanted[w].size() &&
            name.compare(0, wanted[w].size() + 1, wanted[w].c_str(), wanted[w].size() + 1) == 0)
          found[w] = true;
    }
  }
  for (std::size_t w = 0; w < wanted.size(); ++w)
    if (!found[w])
      return Verdict(ElfVerdict::Kind::kMissingExport, "it does not export " + wanted[w]);
  return Verdict(ElfVerdict::Kind::kLibrary, "");
}

}  // namespace plugin

#include "image/elf_image.h"

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint8_t kBigEndian = 2;
constexpr std::uint64_t kPtLoad = 1;
constexpr std::uint64_t kShtNull = 0;
constexpr std::uint64_t kShtNobits = 8;
constexpr std::uint64_t kShfAlloc = 0x2;

// Where the fields sit in the file, section and program headers of each class.
struct Layout {
    std::size_t headerSize, phoff, shoff, phentsize, phnum, shentsize, shnum, word;
    std::size_t phSize, pOffset, pVaddr, pPaddr, pFilesz, pMemsz;
    std::size_t shSize, shType, shFlags, shAddr, shOffset, shSizeField;
};
constexpr Layout kElf32{52, 0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30, 4, 32, 4, 8, 12, 16, 20, 40, 4, 8, 12, 16, 20};
constexpr Layout kElf64{64, 0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C, 8, 56, 8, 16, 24, 32, 40, 64, 4, 8, 16, 24, 32};

struct Segment {
    std::uint64_t type, offset, vaddr, paddr, filesz, memsz;
};

struct Section {
    std::uint64_t type, flags, addr, offset, size;
};

class ElfFile {
public:
    ElfFile(std::span<const std::uint8_t> file, const Layout& layout, bool bigEndian)
        : file_(file), layout_(layout), bigEndian_(bigEndian) {}

    // The unsigned field of `width` bytes at `at`; nothing past the file's end.
    std::optional<std::uint64_t> Field(std::uint64_t at, std::size_t width) const {
        if (at > file_.size() || file_.size() - at < width) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t byte = file_[static_cast<std::size_t>(at) + (bigEndian_ ? i : width - 1 - i)];
            value = value << 8 | byte;
        }
        return value;
    }

    std::optional<std::vector<Segment>> Segments() const {
        const auto at = Field(layout_.phoff, layout_.word);
        const auto entry = Field(layout_.phentsize, 2);
        const auto count = Field(layout_.phnum, 2);
        if (!at || !entry || !count || (*count > 0 && *entry < layout_.phSize)) {
            return std::nullopt;
        }
        std::vector<Segment> segments;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const std::uint64_t h = *at + i * *entry;
            const auto type = Field(h, 4);
            const auto offset = Field(h + layout_.pOffset, layout_.word);
            const auto vaddr = Field(h + layout_.pVaddr, layout_.word);
            const auto paddr = Field(h + layout_.pPaddr, layout_.word);
            const auto filesz = Field(h + layout_.pFilesz, layout_.word);
            const auto memsz = Field(h + layout_.pMemsz, layout_.word);
            if (!type || !offset || !vaddr || !paddr || !filesz || !memsz) {
                return std::nullopt;
            }
            segments.push_back({*type, *offset, *vaddr, *paddr, *filesz, *memsz});
        }
        return segments;
    }

    std::optional<std::vector<Section>> Sections() const {
        const auto at = Field(layout_.shoff, layout_.word);
        const auto entry = Field(layout_.shentsize, 2);
        auto count = Field(layout_.shnum, 2);
        if (!at || !entry || !count) {
            return std::nullopt;
        }
        if (*at == 0) {
            return std::vector<Section>{};
        }
        if (*entry < layout_.shSize) {
            return std::nullopt;
        }
        if (*count == 0) {
            // Past 0xFF00 sections the count is in the first header's size.
            count = Field(*at + layout_.shSizeField, layout_.word);
            if (!count) {
                return std::nullopt;
            }
        }
        std::vector<Section> sections;
        for (std::uint64_t i = 0; i < *count; ++i) {
            if (i > file_.size() / *entry) {
                return std::nullopt;
            }
            const std::uint64_t h = *at + i * *entry;
            const auto type = Field(h + layout_.shType, 4);
            const auto flags = Field(h + layout_.shFlags, layout_.word);
            const auto addr = Field(h + layout_.shAddr, layout_.word);
            const auto offset = Field(h + layout_.shOffset, layout_.word);
            const auto size = Field(h + layout_.shSizeField, layout_.word);
            if (!type || !flags || !addr || !offset || !size) {
                return std::nullopt;
            }
            sections.push_back({*type, *flags, *addr, *offset, *size});
        }
        return sections;
    }

    // The file's bytes [offset, offset + size), when all of them are there.
    const std::uint8_t* Bytes(std::uint64_t offset, std::uint64_t size) const {
        if (offset > file_.size() || file_.size() - offset < size) {
            return nullptr;
        }
        return file_.data() + offset;
    }

private:
    std::span<const std::uint8_t> file_;
    const Layout& layout_;
    bool bigEndian_;
};

bool Within(std::uint64_t start, std::uint64_t size, std::uint64_t outerStart, std::uint64_t outerSize) {
    return start >= outerStart && start - outerStart <= outerSize && size <= outerSize - (start - outerStart);
}

// A section's load address: the segment holding both its file contents and
// its run address says how far apart they are.
std::uint64_t LoadAddress(const Section& section, const std::vector<Segment>& segments) {
    for (const Segment& segment : segments) {
        if (segment.type == kPtLoad && Within(section.offset, section.size, segment.offset, segment.filesz) &&
            Within(section.addr, section.size, segment.vaddr, segment.memsz)) {
            return segment.paddr + (section.offset - segment.offset);
        }
    }
    return section.addr;
}

ImageRead Fault(std::string what) { return {{}, ImageFault{std::move(what), 0, false}}; }

}  // namespace

bool LooksLikeElf(std::string_view start) { return start.starts_with("\177ELF"); }

ImageRead ReadElf(std::span<const std::uint8_t> file) {
    if (file.size() < 6 || (file[4] != kClass32 && file[4] != kClass64) ||
        (file[5] != kLittleEndian && file[5] != kBigEndian)) {
        return Fault("an ELF file of an unknown class or byte order");
    }
    const Layout& layout = file[4] == kClass32 ? kElf32 : kElf64;
    if (file.size() < layout.headerSize) {
        return Fault("the ELF header is cut short");
    }
    const ElfFile elf(file, layout, file[5] == kBigEndian);
    const std::optional<std::vector<Segment>> segments = elf.Segments();
    const std::optional<std::vector<Section>> sections = elf.Sections();
    if (!segments || !sections) {
        return Fault("the ELF program or section headers lie outside the file");
    }
    PlacedBytes placed;
    if (!sections->empty()) {
        for (const Section& section : *sections) {
            if (section.type == kShtNull || section.type == kShtNobits || (section.flags & kShfAlloc) == 0 ||
                section.size == 0) {
                continue;
            }
            const std::uint8_t* bytes = elf.Bytes(section.offset, section.size);
            if (bytes == nullptr) {
                return Fault("an ELF section's contents lie outside the file");
            }
            placed.Add(LoadAddress(section, *segments), bytes, static_cast<std::size_t>(section.size), 0);
        }
        return placed.Flatten();
    }
    for (const Segment& segment : *segments) {
        if (segment.type != kPtLoad || segment.filesz == 0) {
            continue;
        }
        const std::uint8_t* bytes = elf.Bytes(segment.offset, segment.filesz);
        if (bytes == nullptr) {
            return Fault("an ELF segment's contents lie outside the file");
        }
        placed.Add(segment.paddr, bytes, static_cast<std::size_t>(segment.filesz), 0);
    }
    return placed.Flatten();
}

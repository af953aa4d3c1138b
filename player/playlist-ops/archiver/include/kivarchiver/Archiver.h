// The archiver: packs a folder tree into one archive file (LHA layout with
// level-2 headers, stored "-lh0-" files and "-lhd-" folders only) and unpacks
// such a file again, through element filters, progress listeners and error
// objects that say what went wrong.
//
// Texts handed to and from callers (paths, names, targets, messages) are
// UTF-8; names inside the archive are code page 932 with "\" separators, as
// the archives written on other systems hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KIVArchiver {

class CLzhElement;

// ---------------------------------------------------------------- errors

// Error codes of CLzhError::getCode.
enum ErrorCode {
    ErrorOther = 0,             // message given by the operation
    ErrorUnsupportedMethod = 1, // "サポートしていない形式です。"
    ErrorBadSize = 2,           // "アーカイブデータのサイズが不正です。"
    ErrorFolderMissing = 3,     // a base folder or folder to archive does not exist
    ErrorFileMissing = 4,       // a file to archive does not exist
    ErrorCannotOpen = 5,        // a file or folder cannot be opened (or cannot be archived)
    ErrorCannotExtract = 6,     // an entry cannot be extracted
};

class CLzhError {
  public:
    CLzhError() = default;
    CLzhError(int code, std::string target, std::string message = {});
    virtual ~CLzhError() = default;
    virtual CLzhError *clone() const;
    virtual int getCode() const { return m_code; }
    virtual void setCode(int code) { m_code = code; }
    virtual const std::string &getMessage() const { return m_message; }
    virtual void setMessage(std::string message) { m_message = std::move(message); }
    virtual void setTarget(std::string target) { m_target = std::move(target); }
    virtual const std::string &getTarget() const { return m_target; }

  private:
    int m_code = 0;
    std::string m_message;
    std::string m_target;
};

// Owns its errors.
class CLzhErrors {
  public:
    virtual ~CLzhErrors() = default;
    // Takes ownership; a null error is ignored.
    virtual void add(CLzhError *error);
    virtual int count() const { return int(m_errors.size()); }
    virtual CLzhError *get(int index) const;
    virtual void clear() { m_errors.clear(); }
    // Moves every error of `other` here, setting the target when one is given.
    void takeAll(CLzhErrors &other, const std::string *target = nullptr);

  private:
    std::vector<std::unique_ptr<CLzhError>> m_errors;
};

class CLzhErrorFactory {
  public:
    virtual ~CLzhErrorFactory() = default;
    // printf-style message, cut at 1023 bytes (on a character boundary).
    virtual CLzhError *createFormattedError(int code, const std::string &target, const char *format,
                                            ...) __attribute__((format(printf, 4, 5)));
    // The table message for codes 1 and 2, none for the others.
    virtual CLzhError *createError(int code, const std::string &target);
};

class CErrorSupport {
  public:
    virtual ~CErrorSupport() = default;
    virtual CLzhErrors *getErrors() = 0;
};

// ---------------------------------------------------------------- helpers

class CProgressListener {
  public:
    // The number of bytes of the whole run.
    virtual void begin(std::int64_t total) = 0;
    // `name`: the relative path ("/" separators) of the file just handled;
    // `amount`: bytes handled since the last report. Clearing `continueFlag`
    // stops the run.
    virtual void progress(bool &continueFlag, const std::string &name, std::int64_t amount) = 0;
    virtual void end() = 0;
    virtual ~CProgressListener() = default;
    // Each entry that `create` wrote or `extract` extracted, in archive
    // order, folders included; listeners that only count bytes ignore it.
    virtual void entryDone(const CLzhElement &element) {}
};

class CLzhElementFilter {
  public:
    // Called with each entry read from an archive while the archive is open;
    // true extracts it.
    virtual bool accept(CLzhElement *element) = 0;
    virtual ~CLzhElementFilter() = default;
};

class CNullElementFilter : public CLzhElementFilter {
  public:
    bool accept(CLzhElement *) override { return true; }
};

// CRC-16/ARC (reflected polynomial 0xA001, initial 0, no final XOR).
class CCrc16 {
  public:
    virtual ~CCrc16() = default;
    virtual std::uint16_t update(std::uint16_t previous, const void *data,
                                 std::int64_t length) const;
    virtual std::uint16_t compute(const void *data, std::int64_t length) const {
        return update(0, data, length);
    }
};

// ---------------------------------------------------------------- parts

class CLzhMapper {
  public:
    // Reads the part from `raw`, which holds `length` bytes (the part's own
    // bytes for extended headers, the rest of the file for the base header).
    virtual bool parse(const std::uint8_t *raw, std::size_t length) = 0;
    virtual std::int64_t getSize() const = 0;
    virtual ~CLzhMapper() = default;
};

class CLzhHeader : public CLzhMapper {
  public:
    // Writes getSize() bytes to `out`.
    virtual void write(std::uint8_t *out) const = 0;
};

class CDataStream : public CLzhMapper {
  public:
    bool parse(const std::uint8_t *raw, std::size_t length) override;
    std::int64_t getSize() const override { return m_size; }
    virtual const std::uint8_t *getData() const { return m_data; }
    virtual std::int64_t getDataSize() const { return m_size; }
    virtual void setDataSize(std::int64_t size) { m_size = size; }
    virtual void setSourcePath(std::string path) { m_sourcePath = std::move(path); }
    virtual const std::string &getSourcePath() const { return m_sourcePath; }

  private:
    const std::uint8_t *m_data = nullptr;
    std::int64_t m_size = 0;
    std::string m_sourcePath;
};

// The fields of the 24-byte base header after the header size and method.
struct BaseBlock {
    std::uint32_t storedSize = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t timeStamp = 0;
    std::uint8_t reserved = 0x20;
    std::uint8_t level = 2;
    std::uint16_t dataCrc = 0;
    std::uint8_t os = 'M';
};

class CBaseHeader : public CLzhHeader {
  public:
    static constexpr std::size_t Size = 24;
    bool parse(const std::uint8_t *raw, std::size_t length) override;
    std::int64_t getSize() const override { return Size; }
    void write(std::uint8_t *out) const override;
    virtual std::uint16_t getHeaderSize() const { return m_headerSize; }
    virtual std::string getMethod() const { return m_method; }
    virtual const BaseBlock &getBlock() const { return m_block; }
    virtual void setHeaderSize(std::uint16_t size) { m_headerSize = size; }
    virtual void setMethod(std::string_view method);
    virtual void setBlock(const BaseBlock &block) { m_block = block; }
    virtual void setDataCrc(std::uint16_t crc) { m_block.dataCrc = crc; }

  private:
    std::uint16_t m_headerSize = 0;
    std::string m_method = "-lh0-";
    BaseBlock m_block;
};

// A name header: its body is code page 932 text in which "\" is stored as
// 0xFF. getString() holds the text with "\".
class CStringHeader : public CLzhHeader {
  public:
    explicit CStringHeader(std::uint8_t type = 1) : m_type(type) {}
    bool parse(const std::uint8_t *raw, std::size_t length) override;
    std::int64_t getSize() const override { return std::int64_t(m_text.size()) + 3; }
    void write(std::uint8_t *out) const override;
    virtual const std::string &getString() const { return m_text; }
    virtual void setString(std::string text) { m_text = std::move(text); }
    virtual std::uint8_t getType() const { return m_type; }
    virtual void setType(std::uint8_t type) { m_type = type; }

  private:
    std::string m_text;
    std::uint8_t m_type;
};

class CFileNameHeader : public CStringHeader {
  public:
    CFileNameHeader() : CStringHeader(0x01) {}
    virtual const std::string &getName() const { return getString(); }
    virtual void setName(std::string name) { setString(std::move(name)); }
};

class CFolderNameHeader : public CStringHeader {
  public:
    CFolderNameHeader() : CStringHeader(0x02) {}
    virtual void setName(std::string name) { setString(std::move(name)); }
    virtual const std::string &getName() const { return getString(); }
};

// Windows file attributes.
enum : std::uint16_t {
    AttributeReadOnly = 0x01,
    AttributeDirectory = 0x10,
    AttributeArchive = 0x20,
};

class CFileAttributsHeader : public CLzhHeader {
  public:
    bool parse(const std::uint8_t *raw, std::size_t length) override;
    std::int64_t getSize() const override { return 5; }
    void write(std::uint8_t *out) const override;
    virtual void setAttributes(std::uint16_t attributes) { m_attributes = attributes; }
    virtual std::uint16_t getAttributes() const { return m_attributes; }

  private:
    std::uint16_t m_attributes = AttributeArchive;
};

// FILETIME values: 100-ns intervals since 1601-01-01 UTC; 0 means unknown.
class CFileTimeHeader : public CLzhHeader {
  public:
    bool parse(const std::uint8_t *raw, std::size_t length) override;
    std::int64_t getSize() const override { return 27; }
    void write(std::uint8_t *out) const override;
    virtual std::uint64_t getCreationTime() const { return m_creation; }
    virtual std::uint64_t getLastWriteTime() const { return m_lastWrite; }
    virtual std::uint64_t getLastAccessTime() const { return m_lastAccess; }
    virtual void setCreationTime(std::uint64_t time) { m_creation = time; }
    virtual void setLastWriteTime(std::uint64_t time) { m_lastWrite = time; }
    virtual void setLastAccessTime(std::uint64_t time) { m_lastAccess = time; }

  private:
    std::uint64_t m_creation = 0;
    std::uint64_t m_lastWrite = 0;
    std::uint64_t m_lastAccess = 0;
};

// The 0x00 header holding the header CRC.
class CGenericHeader : public CLzhHeader {
  public:
    bool parse(const std::uint8_t *raw, std::size_t length) override;
    std::int64_t getSize() const override { return m_size; }
    void write(std::uint8_t *out) const override;
    // The raw bytes of the header once parsed, else null.
    virtual const std::uint8_t *getCrcField() const { return m_raw; }
    virtual std::uint16_t getCrc() const { return m_crc; }
    virtual void setCrc(std::uint16_t crc) { m_crc = crc; }

  private:
    const std::uint8_t *m_raw = nullptr;
    std::int64_t m_size = 5;
    std::uint16_t m_crc = 0;
};

class CHeaderTerminate : public CLzhHeader {
  public:
    bool parse(const std::uint8_t *, std::size_t) override { return true; }
    std::int64_t getSize() const override { return m_padding ? 3 : 2; }
    void write(std::uint8_t *out) const override;
    virtual bool getPadding() const { return m_padding; }
    virtual void setPadding(bool padding) { m_padding = padding; }

  private:
    bool m_padding = false;
};

// ---------------------------------------------------------------- elements

// Part indexes of an element.
enum PartIndex {
    PartBase = 0,
    PartFileName = 1,
    PartFolderName = 2,
    PartAttributes = 3,
    PartTimes = 4,
    PartCrc = 5,
    PartTerminator = 6,
    PartData = 7,
};

// The parts of one element by index; owns them.
class CLzhMappers {
  public:
    virtual ~CLzhMappers() = default;
    // Replaces (and deletes) a different part at that index; null removes it.
    virtual void set(int index, CLzhMapper *mapper);
    virtual CLzhMapper *get(int index) const;
    virtual void clear() { m_parts.clear(); }
    const std::map<int, std::unique_ptr<CLzhMapper>> &parts() const { return m_parts; }

  private:
    std::map<int, std::unique_ptr<CLzhMapper>> m_parts;
};

// One file or folder entry, either built from a file (to be written into an
// archive) or read from a mapped archive (pointing into the mapping).
class CLzhElement {
  public:
    CLzhElement();
    virtual ~CLzhElement();
    CLzhElement(const CLzhElement &) = delete;
    CLzhElement &operator=(const CLzhElement &) = delete;

    // Writes the entry at the current end of the archive open on `fd` (at
    // byte `offset`): the data from the source file first, then the header.
    // False with nothing written when the source cannot be opened or read;
    // `writeFailed` tells a failure of the archive file itself apart.
    virtual bool write(int fd, std::int64_t &offset, bool *writeFailed = nullptr);
    // Extracts the entry below `destFolder`. False when it cannot be
    // extracted safely or completely; nothing outside the folder is written
    // and an existing file is only replaced by complete, verified data.
    virtual bool extract(const std::string &destFolder, bool verify);
    virtual bool checkDataCrc() const;
    virtual bool checkHeaderCrc() const;
    virtual const std::uint8_t *getRawHeader() const { return m_rawHeader; }
    // Header bytes plus data bytes.
    virtual std::int64_t getTotalSize() const;
    virtual void setRawHeader(const std::uint8_t *raw) { m_rawHeader = raw; }
    virtual CLzhMappers *getMappers() { return &m_mappers; }

    // Typed parts (null when absent).
    CBaseHeader *base() const;
    CFileNameHeader *fileNameHeader() const;
    CFolderNameHeader *folderNameHeader() const;
    CFileAttributsHeader *attributesHeader() const;
    CFileTimeHeader *timesHeader() const;
    CGenericHeader *crcHeader() const;
    CHeaderTerminate *terminator() const;
    CDataStream *data() const;

    // The name and folder as stored (code page 932, "\" separators; the
    // folder ends with "\"); empty when absent.
    std::string getArchiveName() const;
    std::string getArchiveFolder() const;
    // The entry's path relative to the archive root in UTF-8 with "/"
    // separators, folders ending in "/". Undecodable bytes show as "・".
    std::string getDisplayPath() const;
    bool isFolder() const;
    // The code 6 error for this entry failing to extract into `destFolder`.
    CLzhError *createExtractError(const std::string &destFolder) const;

    // Internal: extraction below an open folder; folder entries record the
    // folder to have their times set again at the end of the run.
    bool extractAt(int destFd, const std::string &destFolder, bool verify);
    bool restoreFolderTimes(int destFd) const;

  private:
    CLzhMappers m_mappers;
    const std::uint8_t *m_rawHeader = nullptr;
    std::size_t m_crcOffset = 0; // offset of the CRC field inside the raw header
    friend class CLzhElementFactory;
};

// Owns its elements.
class CLzhElements {
  public:
    virtual ~CLzhElements();
    virtual void clear();
    virtual CLzhElement *get(int index) const;
    virtual int count() const { return int(m_elements.size()); }
    // Takes ownership; null is ignored.
    virtual void add(CLzhElement *element);
    // Before `before`, or at the end when that is null or not listed.
    virtual void insertBefore(CLzhElement *element, CLzhElement *before);

  private:
    std::vector<CLzhElement *> m_elements;
};

class CLzhElementFactory : public CErrorSupport {
  public:
    CLzhElementFactory();
    ~CLzhElementFactory() override;
    CLzhErrors *getErrors() override { return &m_errors; }
    // Reads the entry whose header starts at `position` in a mapped archive
    // that ends at `end`. Null with an error (codes 1, 2) when it cannot be
    // read, null without one when no entry begins there.
    virtual CLzhElement *createFromArchive(const std::uint8_t *position, const std::uint8_t *end);
    virtual CLzhElement *createFromFile(const std::string &basePath, const std::string &path);

  private:
    CLzhErrors m_errors;
};

// ---------------------------------------------------------------- archive

class CSimpleArchive : public CErrorSupport {
  public:
    CSimpleArchive();
    ~CSimpleArchive() override;
    CLzhErrors *getErrors() override { return &m_errors; }
    virtual bool addFolder(CLzhElements *elements, CLzhElement *insertBefore,
                           const std::string &basePath, const std::string &folderPath);
    virtual bool extract(const std::string &archivePath, const std::string &destFolder,
                         CLzhElementFilter *filter, CProgressListener *listener);
    virtual bool create(const std::string &archivePath, CLzhElements *elements,
                        CProgressListener *listener);
    virtual bool isArchive(const std::string &path);

  private:
    CLzhErrors m_errors;
};

// Archives and entries are limited to sizes below 2 GiB.
inline constexpr std::uint64_t MaxArchiveSize = 0x80000000u;

// Messages of the error table.
inline constexpr const char *MessageUnsupported = "サポートしていない形式です。";
inline constexpr const char *MessageBadSize = "アーカイブデータのサイズが不正です。";
inline constexpr const char *MessageNoList = "ファイル情報を展開するオブジェクトが不正です。";
inline constexpr const char *MessageBadPath = "パスの解析に失敗しました。";
inline constexpr const char *MessageNoMapping = "ファイルのマッピングに失敗しました。";
// An archive holding a file's path twice is read as none: which of the two
// would be the file is not for the reader to guess.
inline constexpr const char *MessageDuplicateEntry = "アーカイブに同じ名前の項目が重複しています。";

// Where reading an archive starts: offset 0 when an entry method stands at
// bytes 2-6, else two bytes before the first "-lh0-" at offset 2 or later.
// Null when there is none.
const std::uint8_t *findFirstEntry(const std::uint8_t *begin, const std::uint8_t *end);

} // namespace KIVArchiver

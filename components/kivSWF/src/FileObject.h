// The file object the FLV-to-SWF builder reads and writes through: every
// failure arrives as a CFileObjectException carrying a code and the system's
// error number. Offsets are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kivSWF {

class CFileObjectException : public std::runtime_error {
  public:
    enum Code {
        OpenFailed = 1,  // the file could not be opened or created
        NotOpen = 2,     // the object has no open file
        SeekFailed = 3,  // positioning failed, or an unknown origin was given
        CloseFailed = 4, // closing failed
        ReadFailed = 5,  // reading failed
        WriteFailed = 6, // writing failed
    };
    CFileObjectException(int code, int systemError);
    int code() const { return m_code; }
    int systemError() const { return m_systemError; }

  private:
    int m_code;
    int m_systemError;
};

enum SeekOrigin { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };
enum OpenMode { OpenRead = 0, OpenWrite = 1 };

class CFileObject {
  public:
    virtual const std::string &getPath() const = 0;
    virtual std::int64_t getSize() = 0;
    virtual int getHandle() const = 0;
    virtual std::int64_t seek(std::int64_t distance, int origin) = 0;
    virtual bool write(const void *buffer, std::size_t length) = 0;
    virtual std::int64_t tell() = 0;
    virtual std::int64_t seekToEnd() = 0;
    // Fewer bytes than asked only at the end of the file, 0 past it.
    virtual std::size_t read(void *buffer, std::size_t length) = 0;
    virtual bool close() = 0;
    virtual ~CFileObject() = default;
};

// A file object over a file descriptor. OpenWrite truncates or creates the
// file; any other mode opens an existing file for reading.
class CFileObjectImpl final : public CFileObject {
  public:
    CFileObjectImpl(std::string path, int mode);
    // Reads and writes through a duplicate of `handle`, an open file the
    // caller keeps (a temporary file it puts in place itself). The path is
    // empty.
    explicit CFileObjectImpl(int handle);
    ~CFileObjectImpl() override;
    CFileObjectImpl(const CFileObjectImpl &) = delete;
    CFileObjectImpl &operator=(const CFileObjectImpl &) = delete;

    const std::string &getPath() const override { return m_path; }
    std::int64_t getSize() override;
    int getHandle() const override { return m_handle; }
    std::int64_t seek(std::int64_t distance, int origin) override;
    bool write(const void *buffer, std::size_t length) override;
    std::int64_t tell() override;
    std::int64_t seekToEnd() override;
    std::size_t read(void *buffer, std::size_t length) override;
    bool close() override;

  private:
    void requireOpen() const;
    std::string m_path;
    int m_handle = -1;
};

} // namespace kivSWF

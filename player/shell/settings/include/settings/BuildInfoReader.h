// The build information: a one-record settings file whose key (normally
// "BUILD_INFO_BUILD_STEPPING") holds the build step number, which grows with
// every build of the shipped data. The reader opens up to two such files on
// one scheme: the first is the shipped copy, the second the installed one. It
// compares their numbers, makes the second carry the first's number, and
// raises the first's number for the build stepping tool.
//
// Texts are UTF-8. A record database call that fails outright raises
// kiv::com::ComError; the reader does not catch it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CBuildInfoReaderImpl;

class CBuildInfoReader {
  public:
    CBuildInfoReader();
    virtual ~CBuildInfoReader();
    CBuildInfoReader(const CBuildInfoReader &) = delete;
    CBuildInfoReader &operator=(const CBuildInfoReader &) = delete;

    // Loads the scheme (source type 1: the text itself; any other: a path)
    // and keeps the key. A failed load keeps the scheme loaded before.
    virtual bool open(const std::string &scheme, int sourceType, const std::string &key);
    // Opens the first file (required) and the second (optional: it may be
    // missing or unreadable, and is then written whole by update). True when
    // the first one opened.
    virtual bool setFiles(const std::string &firstPath, const std::string &secondPath = {});
    // The first number minus the second; a missing file or key counts 0.
    virtual std::int32_t compare();
    // Makes the second file carry the first's number: written into it when it
    // opened, otherwise the first file is copied over its path.
    virtual bool update();
    // Raises the first file's number and saves it. Mode 0: by 2; mode 1: to
    // the smallest odd number at least 2 higher; mode 2: the smallest even
    // one; any other mode: by 1. False when the number cannot be read.
    virtual bool step(int mode);

  protected:
    // The implementation is a reader itself and must not make another one.
    struct NoImplementation {};
    explicit CBuildInfoReader(NoImplementation);

  private:
    std::unique_ptr<CBuildInfoReaderImpl> m_impl;
};

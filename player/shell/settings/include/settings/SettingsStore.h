// One settings file of the player: a data file and the scheme that gives its
// fields their keys, opened together as a record set of the record database.
// Values are read and written by key (the alias the scheme gives a field) in
// the current record, record 0 unless the caller moves the index. Single-record
// files are plain key/value settings; multi-record files are lists the caller
// walks with setIndex.
//
// Every getter answers false when it has nothing to say and then leaves the
// out-argument as the caller set it, so callers put their default there first.
// Texts are UTF-8. A record database call that fails outright raises
// kiv::com::ComError; the store does not catch it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct IUnknown;
class CSettingsStoreImpl;

class CSettingsStore {
  public:
    // What the text given to openXml names.
    enum SourceType { SourcePath = 0, SourceXml = 1 };

    CSettingsStore();
    virtual ~CSettingsStore();
    CSettingsStore(const CSettingsStore &) = delete;
    CSettingsStore &operator=(const CSettingsStore &) = delete;

    // The data document's text as the record set's connection holds it, with
    // every change made through setString.
    virtual bool getSourceXml(std::string &xml) const;
    // Adopts a record set someone else opened; the record index goes back to 0.
    // False (and no set held) for anything that is not a record set.
    virtual bool attach(IUnknown *recordSet);
    // True exactly for "true" in any letter case; any other text is false.
    virtual bool getBool(std::string_view key, bool &value) const;
    // The number at the start of the text, as atol reads it ("42abc" is 42,
    // "abc" is 0); beyond the 32-bit range it is held at the nearest end.
    virtual bool getInt(std::string_view key, std::int32_t &value) const;
    // "#RRGGBB" as a Windows colour value: red in the low byte, blue in the
    // third. Any other length or a missing "#" answers false.
    virtual bool getColor(std::string_view key, std::uint32_t &color) const;
    // Records in the set; 0 when none is held or the load failed.
    virtual std::int32_t getCount() const;
    virtual std::int32_t getIndex() const;
    // Not checked against the count: a later get or set outside it answers false.
    virtual void setIndex(std::int32_t index);
    // Writes the data file normalised under the scheme; its layout may differ
    // from the file that was read.
    virtual bool save(const std::string &dataPath);
    virtual bool open(const std::string &schemePath, const std::string &dataPath);
    // Each text is a path (SourcePath) or the XML itself (SourceXml). The new
    // set replaces the held one even when it did not load; the record index is
    // kept.
    virtual bool openXml(const std::string &scheme, int schemeType, const std::string &data,
                         int dataType);
    // Why the last open or openXml did not load, in words for the user: the
    // XML parser's reason with its line for a document that is not XML, or
    // that the data does not fit the scheme. "" after a load that went
    // through and for a data file that does not exist, which simply leaves
    // the store empty.
    virtual std::string getLoadFailure() const;
    // Writes into the held document only; nothing reaches the disk before save.
    virtual bool setString(std::string_view key, std::string_view value);
    virtual bool getString(std::string_view key, std::string &value) const;

  protected:
    // The implementation is a store itself and must not make another one.
    struct NoImplementation {};
    explicit CSettingsStore(NoImplementation);

  private:
    std::unique_ptr<CSettingsStoreImpl> m_impl;
};

// Reference counts of the resource files that book rows name, per list type,
// and the sweep that removes the files no row names any more.
#pragma once

#include "Common.h"
#include "Dispatch.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::vj {

class kivVJRefCounter final
    : public ComObject<kivVJRefCounter, _kivVJRefCounter, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJRefCounter;
    static constexpr IID errorInfoIid = _kivVJRefCounter::iid;
    static const DispatchTable &dispatchTable();

    HRESULT put_filePath(BSTR newVal) override;
    HRESULT get_filePath(BSTR *pVal) override;
    HRESULT isNeedRemove(VARIANT_BOOL *lpResult) override;
    HRESULT put_referenceCount(LONG newVal) override;
    HRESULT get_referenceCount(LONG *pVal) override;

  private:
    std::u16string m_filePath;
    LONG m_referenceCount = 0;
};

// Counters keyed by their resource path. "clips/a.swf", "clips\A.swf" and
// "clips/./a.swf" name one file, so they share one key: the path folded to
// one separator and without "." steps, compared without letter case.
class kivVJRefCounters final
    : public ComObject<kivVJRefCounters, _kivVJRefCounters, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJRefCounters;
    static constexpr IID errorInfoIid = _kivVJRefCounters::iid;
    static const DispatchTable &dispatchTable();

    HRESULT add(_kivVJRefCounter *objNewMember, _kivVJRefCounter **lpResult) override;
    HRESULT get_item(LONG nIndex, _kivVJRefCounter **pVal) override;
    HRESULT getNamedItem(BSTR strKey, _kivVJRefCounter **lpResult) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG nIndex) override;

    // The key a resource path is filed under (before case folding).
    static std::u16string pathKey(std::u16string_view filePath);
    _kivVJRefCounter *find(std::u16string_view filePath) const;
    std::size_t size() const { return m_members.size(); }
    _kivVJRefCounter *at(std::size_t index) const { return m_members.at(index).get(); }

  private:
    KeyedList<_kivVJRefCounter> m_members;
};

class kivVJFileRscFolders final
    : public ComObject<kivVJFileRscFolders, _kivVJFileRscFolders, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJFileRscFolders;
    static constexpr IID errorInfoIid = _kivVJFileRscFolders::iid;
    static const DispatchTable &dispatchTable();

    HRESULT get_count(LONG *pVal) override;
    HRESULT add(BSTR strData, BSTR *lpResult) override;
    HRESULT get_item(LONG nIndex, BSTR *pVal) override;

    const std::vector<std::u16string> &suffixes() const { return m_suffixes; }

  private:
    std::vector<std::u16string> m_suffixes;
};

// The resource files of one list type.
//
// Counting can go wrong half-way (a book that does not map, a row shorter
// than the resource positions), or not happen at all for one shelf when an
// error before it skips the call; its callers carry on regardless. A sweep
// after such a count would take files that uncounted rows still name, so
// every counting call that fails marks the counts incomplete, and the sweep
// removes nothing until both the album and the my-list shelf were counted.
class kivVJFileResource final
    : public ComObject<kivVJFileResource, _kivVJFileResource, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJFileResource;
    static constexpr IID errorInfoIid = _kivVJFileResource::iid;
    static const DispatchTable &dispatchTable();

    kivVJFileResource();

    HRESULT get_linkFolders(_kivVJFileRscFolders **pVal) override;
    HRESULT get_refCounters(_kivVJRefCounters **pVal) override;
    HRESULT updateFileReference(IPlayListLibrary *varLibrary, BSTR strShelf,
                                VARIANT_BOOL *lpResult) override;
    HRESULT refBook(VARIANT_BOOL bAdd, IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                    VARIANT_BOOL *lpResult) override;
    HRESULT refRow(VARIANT_BOOL bAdd, IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                   LONG nIndex, VARIANT_BOOL *lpResult) override;
    HRESULT sweepNoReferenceFile(removeFileMethod rfMethod, LONG lHandleOfWnd,
                                 VARIANT_BOOL *lpResult) override;

    // `folder` is the type's resource folder; `positions` the value-field
    // positions of the resource paths in a row. False when there are no
    // positions or the folder does not exist.
    bool initializeResource(std::u16string typeName, std::u16string folder,
                            const std::optional<std::vector<LONG>> &positions);
    bool countingComplete() const;

  private:
    HRESULT countBook(VARIANT_BOOL bAdd, IPlayListLibrary *library, IPlayListBook *book,
                      bool *counted);
    HRESULT countRow(VARIANT_BOOL bAdd, IPlayListLibrary *library, IPlayListBook *book, LONG index,
                     bool *counted);
    // Folds the outcome of a counting call into the completeness flag.
    HRESULT noteCount(VARIANT_BOOL bAdd, HRESULT hr, bool counted, VARIANT_BOOL *lpResult);

    std::u16string m_typeName;
    std::u16string m_folder;
    std::vector<LONG> m_positions;
    ComPtr<kivVJRefCounters> m_refCounters;
    ComPtr<kivVJFileRscFolders> m_linkFolders;
    bool m_countingFailed = false;
    bool m_albumsCounted = false;
    bool m_myListsCounted = false;
};

class kivVJFileRscFactory final
    : public ComObject<kivVJFileRscFactory, _kivVJFileRscFactory, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJFileRscFactory;
    static constexpr IID errorInfoIid = _kivVJFileRscFactory::iid;
    static const DispatchTable &dispatchTable();

    HRESULT put_rootPath(BSTR newVal) override;
    HRESULT get_rootPath(BSTR *pVal) override;
    HRESULT putref_parameters(_VJPLCreationParameters *newVal) override;
    HRESULT get_parameters(_VJPLCreationParameters **pVal) override;
    HRESULT createFileResource(BSTR strTypeName, _kivVJFileResource **lpResult) override;

    // The value-field positions of the resource keywords of a list type, in
    // the order the sweep reads them; none for a type without file
    // resources or a keyword list that lacks one of them.
    static std::optional<std::vector<LONG>> createFieldPositions(_VJPLCreationParameter *parameter);

  private:
    std::u16string m_rootPath;
    ComPtr<_VJPLCreationParameters> m_parameters;
};

namespace shellAPIModule {
// Moves a file or folder to the trash. The answer is the real outcome: what
// cannot be trashed stays where it is and gives false.
bool deleteToRecycleBin(const std::string &path);
} // namespace shellAPIModule

} // namespace kiv::vj

// The VJ playlist manager: turns the book files of the four list types into
// the playlist tree of the record store and keeps books and files in step.
// Building the library, temporary books and the movie pass are in
// kivVJPlayList.cpp; import in BookImport.cpp, export in BookExport.cpp,
// save, rename, add, delete and normalise in BookSave.cpp.
#pragma once

#include "BookFiles.h"
#include "Common.h"
#include "Loader.h"
#include "kivVJModule.h"

#include "kivshell/confine.h"

#include <functional>

namespace kiv::vj {

class movieUtility;

// The values of whole records, in field order, read and written through
// the record store's IKWBRecordValues when it answers one (no field object
// or text made per field), else field by field as recordValues and
// putRecordValues do.
class RecordValues {
  public:
    HRESULT open(ITrove *factory);
    HRESULT read(IKWBRecord *record, std::vector<std::u16string> *values);
    // putRecordValues of `values`.
    HRESULT write(IKWBRecord *record, const std::vector<std::u16string> &values, bool everyField,
                  bool readsEmpty);

  private:
    ComPtr<IKWBRecordValues> m_io;
    std::vector<Bstr> m_texts;
};

// Hands `append` the field values of each row of `from` in row order, as
// a detached copy takes them: a file written from a chapter keeps an
// element of every row without any text but the last one, so a last row
// without text is passed over.
HRESULT copyRowValues(IPlayListChapter *from, RecordValues &io,
                      const std::function<HRESULT(const std::vector<std::u16string> &)> &append);
class kivVJPlayList final
    : public kiv::com::ComObject<kivVJPlayList, _kivVJPlayList, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJPlayList;
    static constexpr IID errorInfoIid = _kivVJPlayList::iid;
    static constexpr const char16_t *Source = u"kivVJ.kivVJPlayList";
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT putref_logger(IDispatch *newVal) override;
    HRESULT get_logger(IDispatch **pVal) override;
    HRESULT putref_schemaNamedMap(_kivVJSchemaNamedMap *newVal) override;
    HRESULT get_schemaNamedMap(_kivVJSchemaNamedMap **pVal) override;
    HRESULT genereteNewResourceFolderName(BSTR strPath, _VJPLCreationParameter *varParameter,
                                          BSTR *lpResult) override;
    HRESULT createTemporaryBook(BSTR strBookPath, _VJPLCreationParameters *varParameters,
                                IPlayListLibrary *varLibrary, IPlayListBook **lpResult) override;
    HRESULT importBookForAlbum(BSTR strPath, _VJPLCreationParameters *varParameters,
                               _VJPLReplacementResources *varReplacementRerouces,
                               IPlayListLibrary *varLibrary, IPlayListBook *varTemporaryBook,
                               BSTR strBookPath, BSTR strNewTitle,
                               IPlayListBook **lpResult) override;
    HRESULT importBookForPlayList(BSTR strPath, _VJPLCreationParameters *varParameters,
                                  _VJPLReplacementResources *varReplacementRerouces,
                                  IPlayListLibrary *varLibrary, IPlayListBook *varTemporaryBook,
                                  BSTR strBookPath, BSTR strNewTitle,
                                  IPlayListBook **lpResult) override;
    HRESULT createVJList(BSTR strPath, _VJPLCreationParameters *varParameters,
                         IPlayListLibrary **lpResult) override;
    HRESULT createMovieUtility(BSTR strPath, _VJPLCreationParameter *varParameter,
                               LONG nThumbnailWidth, LONG nThumbnailHeight, OLE_COLOR clrBackGround,
                               _movieUtility **lpResult) override;
    HRESULT updateMovieResourceInfo(BSTR strPath, IPlayListLibrary *varLibrary,
                                    _VJPLCreationParameter *varParameter, BSTR strShelf,
                                    LONG nThumbnailWidth, LONG nThumbnailHeight,
                                    OLE_COLOR clrBackGround, VARIANT_BOOL *lpResult) override;
    HRESULT addBookForPlayList(IPlayListLibrary *varLibrary, IPlayListShelf *varShelf,
                               BSTR strTagName, _VJPLCreationParameter *varParameter,
                               IPlayListBook **lpResult) override;
    HRESULT deleteBookForAlbum(IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                               _VJPLCreationParameter *varParameter,
                               VARIANT_BOOL *lpResult) override;
    HRESULT deleteBookForPlayList(IPlayListShelf *varShelf, IPlayListBook *varBook,
                                  _VJPLCreationParameter *varParameter,
                                  VARIANT_BOOL *lpResult) override;
    HRESULT saveBook(IPlayListBook *varBook, _VJPLPlayListAnalyzer *varAnalyzer,
                     VARIANT_BOOL bForced, VARIANT_BOOL *lpResult) override;
    HRESULT exportBook(BSTR strRootFolder, BSTR strFileName, BSTR strTitle,
                       IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                       _VJPLCreationParameter *varParameter,
                       _VJPLReplacementResources *varReplacementRerouces,
                       VARIANT_BOOL *lpResult) override;
    HRESULT renameBookForPlayList(IPlayListLibrary *varLibrary, IPlayListShelf *varShelf,
                                  IPlayListBook *varBook, BSTR strNewTagName,
                                  _VJPLPlayListAnalyzer *varAnalyzer,
                                  VARIANT_BOOL *lpResult) override;
    HRESULT tagNameExists(IPlayListLibrary *varLibrary, IPlayListNodeList *varNodeList,
                          BSTR strTagName, VARIANT_BOOL *lpResult) override;
    HRESULT nomalizePlayList(IPlayListLibrary *varLibrary, _VJPLCreationParameters *varParameters,
                             VARIANT_BOOL *lpResult) override;

    // ---- the loading procedures the operations share (see Loader.h) ----

    // The shelves of a new stack.
    static HRESULT createTypeStack(IPlayListLibrary *library, std::u16string_view typeName,
                                   ComPtr<IPlayListStack> *stack);
    // One book file into a shelf of the stack of its own list type; null
    // when the file is not a readable book, or when its "type" names
    // another list type than `description` (it is then logged and left on
    // disk).
    // With `document`, the book is read from that connection instead of
    // the file: one that the file was just saved from and that reads as it.
    HRESULT loadBookToShelf(Loader &loader, std::u16string_view folder,
                            _VJPLCreationParameter *description, std::u16string_view fileName,
                            std::u16string_view shelfName, ComPtr<IPlayListBook> *book,
                            IKWBConnection *document = nullptr);
    // An album book: its file into "path", a title book sharing its chapters
    // into "title", its rows into the "author" and "genre" books. `document`
    // as for loadBookToShelf.
    HRESULT loadAlbumBook(Loader &loader, std::u16string_view folder,
                          _VJPLCreationParameter *description, std::u16string_view fileName,
                          bool *loaded, IKWBConnection *document = nullptr);
    // Maps every row of `chapter` by `description`'s keywords; each row's tag
    // becomes its "title" and its "path" field `pathText`. During a build
    // (`loader` given) every book of a type is mapped by one mapper.
    HRESULT mapBookRows(IPlayListLibrary *library, std::u16string_view pathText,
                        IPlayListChapter *chapter, _VJPLCreationParameter *description,
                        Loader *loader = nullptr);
    // What mapBookRows does to the record of one row.
    struct RowMapping {
        ComPtr<IKWBRecordMapper> mapper;
        // The mapper's access to fields without field objects; null for a
        // mapper that has none.
        ComPtr<IKWBRecordFieldAccess> access;
        LONG title = 0;
        LONG path = 0;
        Bstr pathValue;
        // The record mapped, its "path" field set; `*tag` gets its "title".
        HRESULT map(IKWBRecord *record, ComPtr<IKWBRecord> *mapped, std::u16string *tag) const;
        HRESULT map(IKWBRecord *record, ComPtr<IKWBRecord> *mapped, Bstr *tag) const;
        // The two steps of map: the record mapped by the keywords, then its
        // "path" field set and its "title" read.
        HRESULT execute(IKWBRecord *record, ComPtr<IKWBRecord> *mapped) const;
        HRESULT finish(IKWBRecord *mapped, Bstr *tag) const;
    };
    HRESULT rowMapping(IPlayListLibrary *library, std::u16string_view pathText,
                       _VJPLCreationParameter *description, RowMapping *mapping) const;
    // A book over the type's empty book file, in no shelf; during a build
    // (`loader` given) over the copy the loader keeps of that file.
    HRESULT createEmptyBook(std::u16string_view tag, _VJPLCreationParameter *description,
                            IPlayListLibrary *library, ComPtr<IPlayListBook> *book,
                            Loader *loader = nullptr);
    // A book read from `path`, in no shelf, tagged with its title.
    HRESULT loadDetachedBook(std::u16string_view path, _VJPLCreationParameter *description,
                             IPlayListLibrary *library, ComPtr<IPlayListBook> *book);
    // The same over a connection already loaded from `path`.
    HRESULT detachedBookOver(IKWBConnection *connection, std::u16string_view path,
                             _VJPLCreationParameter *description, IPlayListLibrary *library,
                             ComPtr<IPlayListBook> *book);
    // A book in no shelf holding what `source` would hold once written to a
    // file and read back with loadDetachedBook (rows mapped, "path" fields
    // `pathText`), made without the file: its rows go into new records over
    // `empty`, a connection just loaded from the type's empty book file.
    // Only for a book whose chapters are the type's "parameter" and
    // "attribute" over the type's schemas; for any other `*copied` stays
    // false and nothing is made. With `uncopied`, the copy's "parameter"
    // chapter is left without rows and `*uncopied` is the source's, for a
    // caller that copies its rows one by one (copyRowValues).
    HRESULT copyDetachedBook(IPlayListBook *source, IKWBConnection *empty,
                             std::u16string_view pathText, _VJPLCreationParameter *description,
                             IPlayListLibrary *library, ComPtr<IPlayListBook> *book, bool *copied,
                             ComPtr<IPlayListChapter> *uncopied = nullptr);
    // Sets the "path" attribute of a book read from a file to the name the
    // file really has (a blank first quoted), whatever the file stored.
    HRESULT recordFileName(IPlayListBook *book, IPlayListChapter *attribute,
                           std::u16string_view fileName);

    // exportBook; `*written`, when given, gets the document the file was
    // saved from when reading the file back would give that document node
    // for node (null otherwise), so that an import can shelve the book
    // without reading its file again. `match` is how the file's name is
    // looked up in the folder: Exact only for a name the caller found free
    // of other cases there (FolderNames::nameMatch). `rowsAsMarkup`: the
    // rows of a big book may go to the file without being made as elements
    // (false once that was tried and a row could not).
    HRESULT exportBookFile(BSTR strRootFolder, BSTR strFileName, BSTR strTitle,
                           IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                           _VJPLCreationParameter *varParameter,
                           _VJPLReplacementResources *varReplacementRerouces,
                           VARIANT_BOOL *lpResult, ComPtr<IKWBConnection> *written,
                           kiv::shell::NameMatch match = kiv::shell::NameMatch::IgnoreCase,
                           bool rowsAsMarkup = true);

    const LoggerMember &log() const { return m_logger; }
    _kivVJSchemaNamedMap *schemaMap() const { return m_schemaNamedMap.get(); }

  private:
    HRESULT schemaOf(std::u16string_view path, ComPtr<IKWBSchema> *schema) const;
    HRESULT openChapter(IPlayListLibrary *library, IKWBConnection *connection,
                        std::u16string_view schemaPath, std::u16string_view tag,
                        ComPtr<IPlayListChapter> *chapter) const;
    // The texts and schemas of an empty book of the loader's type parts, read
    // on the first call of a build.
    HRESULT readEmptyBookParts(_VJPLCreationParameter *description, Loader::TypeParts *parts) const;
    // openChapter with the schema of `schemaPath` already looked up.
    HRESULT openChapterOf(IPlayListLibrary *library, IKWBConnection *connection, IKWBSchema *schema,
                          std::u16string_view schemaPath, BSTR tag,
                          ComPtr<IPlayListChapter> *chapter) const;
    // The detached book of `parameter` and `attribute`: tagged with its
    // title, its rows mapped by `description`'s keywords.
    HRESULT finishDetachedBook(IPlayListLibrary *library, std::u16string_view pathText,
                               IPlayListChapter *parameter, IPlayListChapter *attribute,
                               _VJPLCreationParameter *description, ComPtr<IPlayListBook> *book);
    // Runs one book file's load; when it fails, takes out what it added,
    // logs it and carries on.
    void loadGuarded(Loader &loader, std::u16string_view path,
                     const std::function<HRESULT()> &load);
    // A utility ready for the rows of `varParameter`'s type, or none when
    // they cannot be completed (createMovieUtility's conditions).
    HRESULT readyMovieUtility(BSTR strPath, _VJPLCreationParameter *varParameter,
                              LONG nThumbnailWidth, LONG nThumbnailHeight, OLE_COLOR clrBackGround,
                              ComPtr<movieUtility> *result);
    // Appends the row to the chapter `chapterName` of the shelf entry's book.
    HRESULT addClassifiedRow(Loader &loader, ShelfIndex::Entry &entry,
                             std::u16string_view chapterName, IPlayListRow *row);

    LoggerMember m_logger;
    ComPtr<_kivVJSchemaNamedMap> m_schemaNamedMap;
    // The empty books the exports and saves write from.
    TemplateDocuments m_templates;
};

} // namespace kiv::vj

// kivVJ, library half: the four list types of the VJ playlists, the VJ
// library built from the book files, the playlist utility over books, the
// movie utility that fills movie sizes and thumbnails, and the file resources
// of the rows. Include this header and create the classes by ProgID
// ("kivVJ.<class name>") or class id; never link the module.
//
// Lists of this library are 0-based. item and remove with an index outside
// 0..count-1 fail with DISP_E_BADINDEX and error information. Keyed lists
// compare their keys without regard to letter case and keep insertion order.
// Every BOOL is an automation boolean (VARIANT_TRUE -1, VARIANT_FALSE 0);
// object results are null (with S_OK) where an operation has nothing to give.
#pragma once

#include "Trove2.h"
#include "kivPlayList2.h"
#include "kivcom/interfaces.h"

#include <string>

// Type library kivVJ (shared with the MOP-to-MOML translator).
inline constexpr GUID LIBID_kivVJ = kiv::com::guid("{0FF5939B-346A-459B-8B95-53790E8E8BA0}");

// 0x00BBGGRR, as automation passes colours.
using OLE_COLOR = DWORD;

// ---- enumerations (32-bit) ----------------------------------------------------

// What the movie utility fills in a row.
enum UpdateResourceMethod : LONG {
    urmLinkMovie = 0,     // size, offsets and thumbnail
    urmThumbnailOnly = 1, // thumbnail only
};

// How unreferenced resource files go.
enum removeFileMethod : LONG {
    rfmDelete = 0,   // deleted at once
    rfmTrashBox = 1, // moved to the trash
};

// Where a link movie is gathered; written into rows as "head", "center", "tail".
enum GatherType : LONG {
    gatherHead = 0,
    gatherCenter = 1,
    gatherTail = 2,
};

// How the link-movie chapter builder titles its rows.
enum ListNamingMethod : LONG {
    lnmNone = 0,
    lnmNonExtension = 1,
    lnmNormal = 2,
};

inline constexpr GUID GUID_UpdateResourceMethod =
    kiv::com::guid("{3D330F80-9E67-4398-8984-6A83D0970FD1}");
inline constexpr GUID GUID_removeFileMethod =
    kiv::com::guid("{2A043F65-086E-4B52-926E-AFAFAD918080}");
inline constexpr GUID GUID_GatherType = kiv::com::guid("{BB1EAB85-B072-48C9-8398-5FB4C738D801}");
inline constexpr GUID GUID_ListNamingMethod =
    kiv::com::guid("{13B329A7-A436-4C2C-923C-0DB7F2B5F745}");

struct _kivVJFactory;
struct _VJPLCreationParameters;
struct _VJPLCreationParameter;
struct _kivVJSchemaNamedMap;
struct _VJPLPlayListAnalyzer;
struct _VJPLPlayListAnalyzerImpl;
struct _VJPLRowMoveParameter;
struct _VJPLReplacementResource;
struct _VJPLReplacementResources;
struct _VJFRParameter;
struct _kivVJPlayList;
struct _playListUtility;
struct _movieUtilityfactory;
struct _movieUtilityParameter;
struct _movieUtility;
struct _kivVJFileRscFactory;
struct _kivVJFileResource;
struct _kivVJFileRscFolders;
struct _kivVJRefCounter;
struct _kivVJRefCounters;

// ---- list types -----------------------------------------------------------------

// The description of one list type ("PlayList", "LinkMovie", "RepeatEffect",
// "OnAirContents"). Texts start empty; the three key lists start as new,
// empty Trove2 KWBRecordMapKeys objects and are replaced by reference
// (IKWBRecordMapKeys). Keyword i of `Keywords` is the value field 2*i+1 of a
// row record, its name the key field 2*i.
struct _VJPLCreationParameter : IDispatch {
    static constexpr IID iid = kiv::com::guid("{C3565344-35D0-4919-8B49-EAA87A63526B}");
    using Base = IDispatch;
    virtual HRESULT put_ImportResourceFolder(BSTR newVal) = 0;
    virtual HRESULT get_ImportResourceFolder(BSTR *pVal) = 0;
    virtual HRESULT put_FileResourcePath(BSTR newVal) = 0;
    virtual HRESULT get_FileResourcePath(BSTR *pVal) = 0;
    virtual HRESULT put_NewRowResource(BSTR newVal) = 0;
    virtual HRESULT get_NewRowResource(BSTR *pVal) = 0;
    virtual HRESULT put_PlayListPath(BSTR newVal) = 0;
    virtual HRESULT get_PlayListPath(BSTR *pVal) = 0;
    virtual HRESULT put_EmptyResource(BSTR newVal) = 0;
    virtual HRESULT get_EmptyResource(BSTR *pVal) = 0;
    virtual HRESULT put_AttributeSchema(BSTR newVal) = 0;
    virtual HRESULT get_AttributeSchema(BSTR *pVal) = 0;
    virtual HRESULT put_Extention(BSTR newVal) = 0;
    virtual HRESULT get_Extention(BSTR *pVal) = 0;
    virtual HRESULT putref_Keywords(IDispatch *newVal) = 0;
    virtual HRESULT get_Keywords(IDispatch **pVal) = 0;
    virtual HRESULT putref_ResourceKeywords(IDispatch *newVal) = 0;
    virtual HRESULT get_ResourceKeywords(IDispatch **pVal) = 0;
    virtual HRESULT putref_HiddenKeywords(IDispatch *newVal) = 0;
    virtual HRESULT get_HiddenKeywords(IDispatch **pVal) = 0;
    virtual HRESULT put_ParameterSchema(BSTR newVal) = 0;
    virtual HRESULT get_ParameterSchema(BSTR *pVal) = 0;
    virtual HRESULT put_TypeName(BSTR newVal) = 0;
    virtual HRESULT get_TypeName(BSTR *pVal) = 0;
    virtual HRESULT put_FolderName(BSTR newVal) = 0;
    virtual HRESULT get_FolderName(BSTR *pVal) = 0;
};

struct _VJPLCreationParameters : IDispatch {
    static constexpr IID iid = kiv::com::guid("{F8773AA6-2529-4280-84A2-BA19EEAC2E21}");
    using Base = IDispatch;
    // Appends and answers the member; a null member appends nothing.
    virtual HRESULT add(_VJPLCreationParameter *objNewMember,
                        _VJPLCreationParameter **lpResult) = 0;
    virtual HRESULT get_item(LONG nIndex, _VJPLCreationParameter **pVal) = 0; // default member
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(LONG nIndex) = 0;
};

// Loaded record schemas keyed by the schema file path.
struct _kivVJSchemaNamedMap : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D3227AD9-902C-4FD2-B8C3-6ECEAB07B85F}");
    using Base = IDispatch;
    // An existing key keeps its schema, which is answered; a null schema is
    // not stored.
    virtual HRESULT add(BSTR strPath, IKWBSchema *varSchema, IKWBSchema **lpResult) = 0;
    virtual HRESULT getNamedItem(BSTR strKey, IKWBSchema **lpResult) = 0;
    virtual HRESULT get_item(LONG nIndex, IKWBSchema **pVal) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    // Removes the entry keyed by the schema's schemaPath.
    virtual HRESULT remove(IKWBSchema *varSchema, VARIANT_BOOL *lpResult) = 0;
};

// Where books of one list type are saved.
struct _VJPLPlayListAnalyzer : IDispatch {
    static constexpr IID iid = kiv::com::guid("{3C97D1B1-6F34-4DEA-8C0D-DD0B72F38636}");
    using Base = IDispatch;
    virtual HRESULT get_Extention(BSTR *pVal) = 0;
    virtual HRESULT get_EmptyResource(BSTR *pVal) = 0;
    // The my-list folder (PlayListPath) for my lists; else strPath, "\" and
    // FolderName.
    virtual HRESULT get_PlayListFolder(BSTR *pVal) = 0;
};

struct _VJPLPlayListAnalyzerImpl : IDispatch {
    static constexpr IID iid = kiv::com::guid("{36DC6C85-A350-4C95-AEBF-7A4B32509E68}");
    using Base = IDispatch;
    virtual HRESULT initializeAnalyzer(BSTR strPath, _VJPLCreationParameter *creationParameter,
                                       VARIANT_BOOL bPlayList, VARIANT_BOOL *lpResult) = 0;
};

// A selection of rows to move, in the order added.
struct _VJPLRowMoveParameter : IDispatch {
    static constexpr IID iid = kiv::com::guid("{6C4321D8-B126-409B-9E34-43A85190B67B}");
    using Base = IDispatch;
    // Appends and answers the new count.
    virtual HRESULT add(LONG nRowIndex, LONG *lpResult) = 0;
    virtual HRESULT get_item(LONG nIndex, LONG *pVal) = 0; // default member
    virtual HRESULT get_count(LONG *pVal) = 0;
};

struct _VJPLReplacementResource : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D8B625D5-C909-492A-98FB-8E4D46445E07}");
    using Base = IDispatch;
    virtual HRESULT put_value(BSTR newVal) = 0;
    virtual HRESULT get_value(BSTR *pVal) = 0;
};

// New resource paths keyed by the resource path as it stands in a book.
struct _VJPLReplacementResources : IDispatch {
    static constexpr IID iid = kiv::com::guid("{AEAEEBAF-48BC-41C6-A7EB-A2C6322BD80F}");
    using Base = IDispatch;
    // Null for an empty value or key, and for a key already present (the
    // earlier item stays).
    virtual HRESULT add(BSTR value, BSTR strKey, _VJPLReplacementResource **lpResult) = 0;
    // Default member; null when the key is empty or absent.
    virtual HRESULT getNamedItem(BSTR strKey, _VJPLReplacementResource **pVal) = 0;
};

// Field positions of a row record, in the order added.
struct _VJFRParameter : IDispatch {
    static constexpr IID iid = kiv::com::guid("{A7CB0467-A78D-46C1-A278-FAAD9291E9F8}");
    using Base = IDispatch;
    // Appends the value (a 32-bit integer) and answers 0.
    virtual HRESULT add(VARIANT nVal, LONG *lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT get_item(LONG nIndex, LONG *pVal) = 0;
};

// ---- the factory ----------------------------------------------------------------

struct _kivVJFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{4B5951F6-7B7F-4157-B612-9F82483456C5}");
    using Base = IDispatch;
    // An IKivLogger (a new null logger at first); other objects are refused
    // with DISP_E_TYPEMISMATCH.
    virtual HRESULT putref_logger(IDispatch *newVal) = 0;
    virtual HRESULT get_logger(IDispatch **pVal) = 0;
    // The record database engine, an ITrove; null at first.
    virtual HRESULT putref_factoryObject(IDispatch *newVal) = 0;
    virtual HRESULT get_factoryObject(IDispatch **pVal) = 0;
    // Loads the attribute and parameter schemas of every list type once per
    // distinct path; null without parameters or engine.
    virtual HRESULT createSchemaNamedMap(_VJPLCreationParameters *varParameters,
                                         _kivVJSchemaNamedMap **lpResult) = 0;
    virtual HRESULT createKIVVJPlayList(_kivVJSchemaNamedMap *varSchemaMap,
                                        _kivVJPlayList **lpResult) = 0;
    // bPlayList is optional (false): true gives the my-list folder.
    virtual HRESULT createPlayListAnalyzer(BSTR strPath, _VJPLCreationParameter *creationParameter,
                                           VARIANT_BOOL bPlayList,
                                           _VJPLPlayListAnalyzer **lpResult) = 0;
};

// ---- the movie utility -------------------------------------------------------------

// Positions below are value-field positions of a row record; 0 means absent.
struct _movieUtilityParameter : IDispatch {
    static constexpr IID iid = kiv::com::guid("{CF65A537-65CB-4149-8C0D-2B574B996548}");
    using Base = IDispatch;
    virtual HRESULT put_backGroundColor(OLE_COLOR newVal) = 0;
    virtual HRESULT get_backGroundColor(OLE_COLOR *pVal) = 0;
    virtual HRESULT put_thumbnailHeight(LONG newVal) = 0;
    virtual HRESULT get_thumbnailHeight(LONG *pVal) = 0;
    virtual HRESULT put_thumbnailWidth(LONG newVal) = 0;
    virtual HRESULT get_thumbnailWidth(LONG *pVal) = 0;
    // The folder the movie paths of the rows are relative to.
    virtual HRESULT put_rootPath(BSTR newVal) = 0;
    virtual HRESULT get_rootPath(BSTR *pVal) = 0;
    // An UpdateResourceMethod.
    virtual HRESULT put_updateResource(LONG newVal) = 0;
    virtual HRESULT get_updateResource(LONG *pVal) = 0;
    virtual HRESULT put_thumbnailJPGPath(LONG newVal) = 0;
    virtual HRESULT get_thumbnailJPGPath(LONG *pVal) = 0;
    virtual HRESULT put_representationFrame(LONG newVal) = 0;
    virtual HRESULT get_representationFrame(LONG *pVal) = 0;
    virtual HRESULT put_movieOffsetY(LONG newVal) = 0;
    virtual HRESULT get_movieOffsetY(LONG *pVal) = 0;
    virtual HRESULT put_movieOffsetX(LONG newVal) = 0;
    virtual HRESULT get_movieOffsetX(LONG *pVal) = 0;
    virtual HRESULT put_gatherY(LONG newVal) = 0;
    virtual HRESULT get_gatherY(LONG *pVal) = 0;
    virtual HRESULT put_gatherX(LONG newVal) = 0;
    virtual HRESULT get_gatherX(LONG *pVal) = 0;
    virtual HRESULT put_movieHeight(LONG newVal) = 0;
    virtual HRESULT get_movieHeight(LONG *pVal) = 0;
    virtual HRESULT put_movieWidth(LONG newVal) = 0;
    virtual HRESULT get_movieWidth(LONG *pVal) = 0;
    virtual HRESULT put_movieName(LONG newVal) = 0;
    virtual HRESULT get_movieName(LONG *pVal) = 0;
};

struct _movieUtilityfactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{4B7762FA-AEF5-4633-832D-F0F7BE5AB2B9}");
    using Base = IDispatch;
    // Null for a null description, a size <= 0, a root that is no folder and
    // list types other than "LinkMovie", "PlayList" and "OnAirContents".
    virtual HRESULT createParameter(BSTR strRootPath, _VJPLCreationParameter *varCreationParameter,
                                    LONG nThumbnailWidth, LONG nThumbnailHeight,
                                    OLE_COLOR clrBackGround, _movieUtilityParameter **lpResult) = 0;
};

// Made by kivVJPlayList.createMovieUtility. The three getters' names lack the
// letter b of "thumbnail"; they and the puts fail while the utility holds no
// parameter.
struct _movieUtility : IDispatch {
    static constexpr IID iid = kiv::com::guid("{5F6032E2-111D-4022-89B4-42ACD8606BCE}");
    using Base = IDispatch;
    virtual HRESULT putref_logger(IDispatch *newVal) = 0;
    virtual HRESULT get_logger(IDispatch **pVal) = 0;
    virtual HRESULT get_thumnailWidth(LONG *pVal) = 0;
    virtual HRESULT put_thumbnailWidth(LONG newVal) = 0;
    virtual HRESULT get_thumnailHeight(LONG *pVal) = 0;
    virtual HRESULT put_thumbnailHeight(LONG newVal) = 0;
    virtual HRESULT get_thumnailBackGround(OLE_COLOR *pVal) = 0;
    virtual HRESULT put_thumbnailBackGround(OLE_COLOR newVal) = 0;
    // Fills the movie size, offsets and thumbnail path of one row and makes
    // the thumbnail beside the movie when it is missing or older than the
    // movie. False when the movie cannot be read (the row stays unchanged).
    virtual HRESULT updateMovieResourceInfo(IPlayListRow *varlinkMovieRow,
                                            VARIANT_BOOL *lpResult) = 0;
};

// ---- the playlist utility ---------------------------------------------------------

// Row and attribute operations over books. Chapter 0 of a book holds the
// rows, chapter 1 ("attribute") key/value rows, chapters 2 and later target
// chapters parallel to chapter 0; row operations act on all row chapters.
struct _playListUtility : IDispatch {
    static constexpr IID iid = kiv::com::guid("{321EDAE9-C65F-42BA-BB90-77F45890E38E}");
    using Base = IDispatch;
    virtual HRESULT createAttributeField(IPlayListBook *book, IPlayListChapter *chapter,
                                         BSTR strKey, IKWBField **lpResult) = 0;
    virtual HRESULT deleteAttributeField(IPlayListChapter *chapter, BSTR strKey,
                                         VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT getAttributeField(IPlayListChapter *chapter, BSTR strKey,
                                      IKWBField **lpResult) = 0;
    virtual HRESULT buildLinkMovieChapter(IPlayListBook *book, IPlayListChapter *chapter,
                                          IKWBRecord *recordNewRow, BSTR strFolder, BSTR strAuthor,
                                          BSTR strGenre, GatherType gatherX, GatherType gatherY,
                                          ListNamingMethod namingMethod,
                                          VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT getListDataBook(IPlayListBook *varBook, IPlayListBook **lpResult) = 0;
    virtual HRESULT getListTargetBook(IPlayListBook *varBook, IPlayListBook **lpResult) = 0;
    virtual HRESULT isUpRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT upRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT isDownRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT downRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT moveRow(IPlayListBook *varBook, _VJPLRowMoveParameter *varParameter,
                            LONG nInsert, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT deleteRow(IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT addRow(IPlayListBook *varDestBook, LONG nIndex, IPlayListBook *varSourceBook,
                           VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT insertBeforeRow(IPlayListBook *varDestBook, LONG nIndex,
                                    IPlayListBook *varSourceBook, LONG nRefIndex,
                                    VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT getRowCount(IPlayListBook *varBook, LONG *lpResult) = 0;
};

// ---- the VJ playlist manager --------------------------------------------------------

// Builds the VJ library from the book files and keeps books and files in
// step. A library holds one stack per list type (tagged with its TypeName)
// with the shelves "path", "title", "author", "genre", "playlist", "newrow".
struct _kivVJPlayList : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D087024C-D211-43D7-B47F-88754798D6DE}");
    using Base = IDispatch;
    // An IKivLogger or null (a new null logger at first); other objects are
    // refused with DISP_E_TYPEMISMATCH.
    virtual HRESULT putref_logger(IDispatch *newVal) = 0;
    virtual HRESULT get_logger(IDispatch **pVal) = 0;
    virtual HRESULT putref_schemaNamedMap(_kivVJSchemaNamedMap *newVal) = 0;
    virtual HRESULT get_schemaNamedMap(_kivVJSchemaNamedMap **pVal) = 0;
    virtual HRESULT genereteNewResourceFolderName(BSTR strPath,
                                                  _VJPLCreationParameter *varParameter,
                                                  BSTR *lpResult) = 0;
    virtual HRESULT createTemporaryBook(BSTR strBookPath, _VJPLCreationParameters *varParameters,
                                        IPlayListLibrary *varLibrary, IPlayListBook **lpResult) = 0;
    // strNewTitle is optional (empty).
    virtual HRESULT importBookForAlbum(BSTR strPath, _VJPLCreationParameters *varParameters,
                                       _VJPLReplacementResources *varReplacementRerouces,
                                       IPlayListLibrary *varLibrary,
                                       IPlayListBook *varTemporaryBook, BSTR strBookPath,
                                       BSTR strNewTitle, IPlayListBook **lpResult) = 0;
    virtual HRESULT importBookForPlayList(BSTR strPath, _VJPLCreationParameters *varParameters,
                                          _VJPLReplacementResources *varReplacementRerouces,
                                          IPlayListLibrary *varLibrary,
                                          IPlayListBook *varTemporaryBook, BSTR strBookPath,
                                          BSTR strNewTitle, IPlayListBook **lpResult) = 0;
    virtual HRESULT createVJList(BSTR strPath, _VJPLCreationParameters *varParameters,
                                 IPlayListLibrary **lpResult) = 0;
    virtual HRESULT createMovieUtility(BSTR strPath, _VJPLCreationParameter *varParameter,
                                       LONG nThumbnailWidth, LONG nThumbnailHeight,
                                       OLE_COLOR clrBackGround, _movieUtility **lpResult) = 0;
    virtual HRESULT updateMovieResourceInfo(BSTR strPath, IPlayListLibrary *varLibrary,
                                            _VJPLCreationParameter *varParameter, BSTR strShelf,
                                            LONG nThumbnailWidth, LONG nThumbnailHeight,
                                            OLE_COLOR clrBackGround, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT addBookForPlayList(IPlayListLibrary *varLibrary, IPlayListShelf *varShelf,
                                       BSTR strTagName, _VJPLCreationParameter *varParameter,
                                       IPlayListBook **lpResult) = 0;
    // varParameter is optional (null).
    virtual HRESULT deleteBookForAlbum(IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                                       _VJPLCreationParameter *varParameter,
                                       VARIANT_BOOL *lpResult) = 0;
    // varParameter is optional (null: the file is kept).
    virtual HRESULT deleteBookForPlayList(IPlayListShelf *varShelf, IPlayListBook *varBook,
                                          _VJPLCreationParameter *varParameter,
                                          VARIANT_BOOL *lpResult) = 0;
    // bForced is optional (false).
    virtual HRESULT saveBook(IPlayListBook *varBook, _VJPLPlayListAnalyzer *varAnalyzer,
                             VARIANT_BOOL bForced, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT exportBook(BSTR strRootFolder, BSTR strFileName, BSTR strTitle,
                               IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                               _VJPLCreationParameter *varParameter,
                               _VJPLReplacementResources *varReplacementRerouces,
                               VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT renameBookForPlayList(IPlayListLibrary *varLibrary, IPlayListShelf *varShelf,
                                          IPlayListBook *varBook, BSTR strNewTagName,
                                          _VJPLPlayListAnalyzer *varAnalyzer,
                                          VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT tagNameExists(IPlayListLibrary *varLibrary, IPlayListNodeList *varNodeList,
                                  BSTR strTagName, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT nomalizePlayList(IPlayListLibrary *varLibrary,
                                     _VJPLCreationParameters *varParameters,
                                     VARIANT_BOOL *lpResult) = 0;
};

// ---- file resources --------------------------------------------------------------------

struct _kivVJRefCounter : IDispatch {
    static constexpr IID iid = kiv::com::guid("{869DA994-57C8-40EB-9879-AED5EE3F4ACD}");
    using Base = IDispatch;
    virtual HRESULT put_filePath(BSTR newVal) = 0;
    virtual HRESULT get_filePath(BSTR *pVal) = 0;
    virtual HRESULT isNeedRemove(VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT put_referenceCount(LONG newVal) = 0;
    virtual HRESULT get_referenceCount(LONG *pVal) = 0;
};

struct _kivVJRefCounters : IDispatch {
    static constexpr IID iid = kiv::com::guid("{8B6C5D07-1668-4716-9CBB-46E1C4B89E5D}");
    using Base = IDispatch;
    virtual HRESULT add(_kivVJRefCounter *objNewMember, _kivVJRefCounter **lpResult) = 0;
    virtual HRESULT get_item(LONG nIndex, _kivVJRefCounter **pVal) = 0; // default member
    virtual HRESULT getNamedItem(BSTR strKey, _kivVJRefCounter **lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(LONG nIndex) = 0;
};

struct _kivVJFileRscFolders : IDispatch {
    static constexpr IID iid = kiv::com::guid("{4882E6F7-8E63-408F-B9A3-F8ABD6B129BE}");
    using Base = IDispatch;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT add(BSTR strData, BSTR *lpResult) = 0;
    // An empty text for an index outside 0..count-1.
    virtual HRESULT get_item(LONG nIndex, BSTR *pVal) = 0;
};

struct _kivVJFileResource : IDispatch {
    static constexpr IID iid = kiv::com::guid("{36D53D31-78D4-44FD-B467-1A14F057471E}");
    using Base = IDispatch;
    virtual HRESULT get_linkFolders(_kivVJFileRscFolders **pVal) = 0;
    virtual HRESULT get_refCounters(_kivVJRefCounters **pVal) = 0;
    virtual HRESULT updateFileReference(IPlayListLibrary *varLibrary, BSTR strShelf,
                                        VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT refBook(VARIANT_BOOL bAdd, IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                            VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT refRow(VARIANT_BOOL bAdd, IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                           LONG nIndex, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT sweepNoReferenceFile(removeFileMethod rfMethod, LONG lHandleOfWnd,
                                         VARIANT_BOOL *lpResult) = 0;
};

struct _kivVJFileRscFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D01EB65A-D48A-4DC9-A867-3D7B1E69EA4F}");
    using Base = IDispatch;
    virtual HRESULT put_rootPath(BSTR newVal) = 0;
    virtual HRESULT get_rootPath(BSTR *pVal) = 0;
    virtual HRESULT putref_parameters(_VJPLCreationParameters *newVal) = 0;
    virtual HRESULT get_parameters(_VJPLCreationParameters **pVal) = 0;
    virtual HRESULT createFileResource(BSTR strTypeName, _kivVJFileResource **lpResult) = 0;
};

inline constexpr const IID &IID__kivVJFactory = _kivVJFactory::iid;
inline constexpr const IID &IID__VJPLCreationParameters = _VJPLCreationParameters::iid;
inline constexpr const IID &IID__VJPLCreationParameter = _VJPLCreationParameter::iid;
inline constexpr const IID &IID__kivVJSchemaNamedMap = _kivVJSchemaNamedMap::iid;
inline constexpr const IID &IID__VJPLPlayListAnalyzer = _VJPLPlayListAnalyzer::iid;
inline constexpr const IID &IID__VJPLPlayListAnalyzerImpl = _VJPLPlayListAnalyzerImpl::iid;
inline constexpr const IID &IID__VJPLRowMoveParameter = _VJPLRowMoveParameter::iid;
inline constexpr const IID &IID__VJPLReplacementResource = _VJPLReplacementResource::iid;
inline constexpr const IID &IID__VJPLReplacementResources = _VJPLReplacementResources::iid;
inline constexpr const IID &IID__VJFRParameter = _VJFRParameter::iid;
inline constexpr const IID &IID__kivVJPlayList = _kivVJPlayList::iid;
inline constexpr const IID &IID__playListUtility = _playListUtility::iid;
inline constexpr const IID &IID__movieUtilityfactory = _movieUtilityfactory::iid;
inline constexpr const IID &IID__movieUtilityParameter = _movieUtilityParameter::iid;
inline constexpr const IID &IID__movieUtility = _movieUtility::iid;
inline constexpr const IID &IID__kivVJFileRscFactory = _kivVJFileRscFactory::iid;
inline constexpr const IID &IID__kivVJFileResource = _kivVJFileResource::iid;
inline constexpr const IID &IID__kivVJFileRscFolders = _kivVJFileRscFolders::iid;
inline constexpr const IID &IID__kivVJRefCounter = _kivVJRefCounter::iid;
inline constexpr const IID &IID__kivVJRefCounters = _kivVJRefCounters::iid;

// ---- class ids --------------------------------------------------------------------------

// Creatable: kivVJFactory, VJPLCreationParameters, VJPLCreationParameter,
// VJPLRowMoveParameter, VJPLReplacementResource, VJPLReplacementResources,
// playListUtility, movieUtilityfactory, movieUtilityParameter,
// kivVJFileRscFactory, kivVJRefCounter, kivVJRefCounters. The others are
// registered but made only by the library itself (kivVJPlayList by
// kivVJFactory.createKIVVJPlayList).
inline constexpr CLSID CLSID_kivVJFactory =
    kiv::com::guid("{FFBD9124-D7AF-4B36-AC1C-F205A1EEFA47}");
inline constexpr CLSID CLSID_VJPLCreationParameters =
    kiv::com::guid("{482D8317-CF84-4061-ABA3-6A2D33FFCF3A}");
inline constexpr CLSID CLSID_VJPLCreationParameter =
    kiv::com::guid("{73DA85F9-8954-41A5-8E91-564F670C59A3}");
inline constexpr CLSID CLSID_kivVJSchemaNamedMap =
    kiv::com::guid("{59DAAF8A-9D92-47F7-973A-D1F965083588}");
inline constexpr CLSID CLSID_VJPLPlayListAnalyzer =
    kiv::com::guid("{DE8D082C-CC14-418E-BDE8-6961167AE6B6}");
inline constexpr CLSID CLSID_VJPLPlayListAnalyzerImpl =
    kiv::com::guid("{F8397D47-8661-4108-BEEC-57A24F6EC66B}");
inline constexpr CLSID CLSID_VJPLRowMoveParameter =
    kiv::com::guid("{BFEF5C8A-39B9-4889-9BDC-F77A68470735}");
inline constexpr CLSID CLSID_VJPLReplacementResource =
    kiv::com::guid("{106638A1-4DC8-498A-9C1F-D7974A1635FD}");
inline constexpr CLSID CLSID_VJPLReplacementResources =
    kiv::com::guid("{9BAC8525-2ABC-43A4-8991-189017BD100C}");
inline constexpr CLSID CLSID_VJFRParameter =
    kiv::com::guid("{05CAB5F7-FCAF-4CF2-AE48-EE77935278D8}");
inline constexpr CLSID CLSID_kivVJPlayList =
    kiv::com::guid("{6C068EC3-148E-450C-A95D-0AD13F335BC1}");
inline constexpr CLSID CLSID_playListUtility =
    kiv::com::guid("{D7992DDC-E7FF-44D3-9ECF-1747C8B6DEB5}");
inline constexpr CLSID CLSID_movieUtilityfactory =
    kiv::com::guid("{08874720-7EBA-4F48-891B-646A9376B81A}");
inline constexpr CLSID CLSID_movieUtilityParameter =
    kiv::com::guid("{63EE0CFF-D498-4403-AFB6-BD841FCF2AE1}");
inline constexpr CLSID CLSID_movieUtility =
    kiv::com::guid("{85926BC0-7198-4FA8-A3FC-DBF7E4A51BDA}");
inline constexpr CLSID CLSID_kivVJFileRscFactory =
    kiv::com::guid("{7631F29D-9EAA-48AF-963A-3A11C17109D1}");
inline constexpr CLSID CLSID_kivVJFileResource =
    kiv::com::guid("{5ACA3051-B842-40E1-9C53-EA0A82BDA10C}");
inline constexpr CLSID CLSID_kivVJFileRscFolders =
    kiv::com::guid("{75CBA6B6-39BE-4116-83B7-21854792CE27}");
inline constexpr CLSID CLSID_kivVJRefCounter =
    kiv::com::guid("{DD9DFE7E-17C4-4F8A-99B1-9510F28B3C81}");
inline constexpr CLSID CLSID_kivVJRefCounters =
    kiv::com::guid("{0972F3B3-EA61-4878-BAAC-0173BE172F4E}");

namespace kivVJ {
inline constexpr const char *ProgIdkivVJFactory = "kivVJ.kivVJFactory";
inline constexpr const char *ProgIdVJPLCreationParameters = "kivVJ.VJPLCreationParameters";
inline constexpr const char *ProgIdVJPLCreationParameter = "kivVJ.VJPLCreationParameter";
inline constexpr const char *ProgIdVJPLRowMoveParameter = "kivVJ.VJPLRowMoveParameter";
inline constexpr const char *ProgIdVJPLReplacementResource = "kivVJ.VJPLReplacementResource";
inline constexpr const char *ProgIdVJPLReplacementResources = "kivVJ.VJPLReplacementResources";
inline constexpr const char *ProgIdplayListUtility = "kivVJ.playListUtility";
inline constexpr const char *ProgIdmovieUtilityfactory = "kivVJ.movieUtilityfactory";
inline constexpr const char *ProgIdmovieUtilityParameter = "kivVJ.movieUtilityParameter";
inline constexpr const char *ProgIdkivVJFileRscFactory = "kivVJ.kivVJFileRscFactory";
inline constexpr const char *ProgIdkivVJRefCounter = "kivVJ.kivVJRefCounter";
inline constexpr const char *ProgIdkivVJRefCounters = "kivVJ.kivVJRefCounters";
} // namespace kivVJ

// =====================================================================================
// The MOP-to-MOML translator: the translator interface, the movie slots, the
// keyed collections of the translators, and the translators themselves. A
// translator receives a parsed MOP method object (kivMOP) with the playlist
// library and answers a MOML fragment; it keeps what is loaded so that the
// MOML of the present state can be asked for at any time.
//
// Conventions of this half: lists are 0-based; keyed lists compare their
// keys without regard to letter case (as the library half's) and keep
// insertion order; lookups answer null, the empty text or -1 instead of
// failing; an operation that cannot go on fails with an error result and
// error information naming the class ("kivVJ.<class>"), without rolling back
// what it changed before. Texts put into MOML are XML-escaped (& < > in
// element text, " too in attribute values); numbers read from record texts
// are the number at their start (kivtext/values.h), made whole with halves
// to the even neighbour, and a number outside the 32-bit range fails.
// =====================================================================================

// What getMOMLString is asked for.
enum queryMOMLMethod : LONG {
    qmmStartup = 0,      // the start-up state
    qmmInitialize = 1,   // the complete state, for a display entry's first client
    qmmSwapPlayList = 2, // the state after the engine swapped its playlist translators
};
inline constexpr GUID GUID_queryMOMLMethod =
    kiv::com::guid("{1335E079-E302-47F7-AB87-614900B56DE9}");

struct _kivVJMOPMethod;
struct _kivVJMOPMethods;
struct _kivVJMOPLoads;
struct _kivVJMOPLoad;
struct _kivVJMOPEffect;
struct _kivVJMOPSelectEffect;
struct _kivVJMOPSelectLink;
struct _kivVJMovie;
struct _kivVJMovies;
struct _playListTargets;
struct _VJPLNamedParameterMap;
struct _VJPLNamedParameterMaps;

// The translator interface; every state-keeping translator answers it beside
// its default interface (late-bound callers find its two members by name on
// the default interface too, dispatch ids 1001 and 1002).
struct _kivVJMOPMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{DA651935-927E-4534-B41A-F1A4CF55E27F}");
    using Base = IDispatch;
    // varMethod: a MOP method object (each translator asks it for its own
    // method interface; another kind of method gives the empty text).
    // varLibrary: the playlist library, or null.
    virtual HRESULT analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                                      BSTR *lpResult) = 0;
    // The MOML of the current state (the empty text where a translator has
    // nothing for that value).
    virtual HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) = 0;
};
inline constexpr DISPID DISPID_analyzedMOPMethod = 1001;
inline constexpr DISPID DISPID_getMOMLString = 1002;

// Beside _kivVJMOPMethod, for a caller whose display text reaches nobody (a
// stored state replayed): the method is analysed as analyzedMOPMethod does
// it, with the same state kept and the same failures, but the MOML text is
// not made. A translator without it is asked analyzedMOPMethod instead.
struct IkivVJMOPStateOnly : IUnknown {
    static constexpr IID iid = kiv::com::guid("{275CF3F6-0A1F-4351-B6FD-13CEB4954BD4}");
    using Base = IUnknown;
    virtual HRESULT analyzeState(IDispatch *varMethod, IPlayListLibrary *varLibrary) = 0;
};

// One resolved position in the playlist library: the library, then the
// stack, shelf, book, chapter and row leading down to it, each under the key
// of its kind ("IPlayListLibrary", "IPlayListStack", "IPlayListShelf",
// "IPlayListBook", "IPlayListChapter", "IPlayListRow"); the last node is the
// position. ProgID "kivVJ.playListTargets" (also "kivVJ.playlistTargets").
struct _playListTargets : IDispatch {
    static constexpr IID iid = kiv::com::guid("{CCC2D1F2-36D6-442B-89B5-2631C7D243FF}");
    using Base = IDispatch;
    // A new list holding the same node objects (shared, not copied), each
    // keyed again by its kind.
    virtual HRESULT Clone(_playListTargets **lpResult) = 0;
    // Appends and answers the node; null, adding nothing, for an empty key or
    // a key already present.
    virtual HRESULT add(IPlayListNode *varNode, BSTR sKey, IPlayListNode **lpResult) = 0;
    // Default member; an index outside the list fails (DISP_E_BADINDEX).
    virtual HRESULT get_item(LONG nIndex, IPlayListNode **pVal) = 0;
    // Null when the key is absent.
    virtual HRESULT getNamedItem(BSTR strKey, IPlayListNode **lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    // An index outside the list fails.
    virtual HRESULT remove(LONG nIndex) = 0;
};

// One slot of loaded material (a link movie, repeat effect or on-air
// contents slot).
struct _kivVJMovie : IDispatch {
    static constexpr IID iid = kiv::com::guid("{5108F183-5F61-4429-A64F-A8A833FB6742}");
    using Base = IDispatch;
    // The slot key.
    virtual HRESULT put_movieName(BSTR newVal) = 0;
    virtual HRESULT get_movieName(BSTR *pVal) = 0;
    // True (VARIANT_TRUE) when the slot shows its movie, at first; any other
    // value counts as switched off.
    virtual HRESULT put_visibled(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_visibled(VARIANT_BOOL *pVal) = 0;
    // Where the slot's material is; null until something is loaded.
    virtual HRESULT putref_targets(_playListTargets *newVal) = 0;
    virtual HRESULT get_targets(_playListTargets **pVal) = 0;
};

// Slots keyed by movieName, in insertion order.
struct _kivVJMovies : IDispatch {
    static constexpr IID iid = kiv::com::guid("{44EF6196-A035-43AD-8D80-832B352C0A74}");
    using Base = IDispatch;
    // A new slot (visibled true, no targets) appended and answered; null,
    // adding nothing, for an empty name or a name present already.
    virtual HRESULT add(BSTR movieName, _kivVJMovie **lpResult) = 0;
    // Default member; null for an index outside the list.
    virtual HRESULT get_item(LONG nIndex, _kivVJMovie **pVal) = 0;
    virtual HRESULT getNamedItem(BSTR strKey, _kivVJMovie **lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    // Removes the slot stored under the movie's movieName; nothing for null
    // or a name not stored.
    virtual HRESULT remove(_kivVJMovie *varMovie) = 0;
};

// Keyword -> record field position of one list type.
struct _VJPLNamedParameterMap : IDispatch {
    static constexpr IID iid = kiv::com::guid("{4AA1A4D0-2BAA-4399-8A6F-049E4B5CC46F}");
    using Base = IDispatch;
    // Answers nPos; -1 when the keyword is present already (its first
    // position stays).
    virtual HRESULT add(BSTR strKey, LONG nPos, LONG *lpResult) = 0;
    // Default member; -1 when the keyword is absent.
    virtual HRESULT getNamedItem(BSTR strKey, LONG *lpResult) = 0;
    // An absent keyword is ignored.
    virtual HRESULT removeNameItem(BSTR strKey) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
};

// The maps of the list types, keyed by list type name.
struct _VJPLNamedParameterMaps : IDispatch {
    static constexpr IID iid = kiv::com::guid("{4BD3AEB2-D99C-4AA1-801F-79E908543D02}");
    using Base = IDispatch;
    // Keyword i (the value of key i of varKeywords) at position
    // nStep * i + 1. Null, adding nothing, for an empty key, null keywords,
    // nStep below 2 or a key present already.
    virtual HRESULT add(BSTR strKey, IKWBRecordMapKeys *varKeywords, LONG nStep,
                        _VJPLNamedParameterMap **lpResult) = 0;
    // Default member; null for an empty or absent key.
    virtual HRESULT getNamedItem(BSTR strKey, _VJPLNamedParameterMap **lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
};

// Translators keyed by name (the context load translators, by context).
struct _kivVJMOPMethods : IDispatch {
    static constexpr IID iid = kiv::com::guid("{83F4845B-05DF-4834-8A63-CCA8312283A9}");
    using Base = IDispatch;
    // Null, adding nothing, for an empty key; a key present already fails.
    virtual HRESULT add(BSTR sKey, _kivVJMOPMethod *newMethod, _kivVJMOPMethod **lpResult) = 0;
    // Default member; an index outside the list fails.
    virtual HRESULT get_item(LONG nIndex, _kivVJMOPMethod **pVal) = 0;
    virtual HRESULT isVaildItem(BSTR strKey, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT getNamedItem(BSTR strKey, _kivVJMOPMethod **lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(LONG nIndex) = 0;
};

// The load translators of an engine, in order.
struct _kivVJMOPLoads : IDispatch {
    static constexpr IID iid = kiv::com::guid("{A041628C-32C1-41C4-878A-2FAEEA86579C}");
    using Base = IDispatch;
    // Null, adding nothing, for a null member.
    virtual HRESULT add(_kivVJMOPLoad *objNewMember, _kivVJMOPLoad **lpResult) = 0;
    // Default member; an index outside the list fails.
    virtual HRESULT get_item(LONG nIndex, _kivVJMOPLoad **pVal) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(LONG nIndex) = 0;
};

// The effect translator: setEffect requests into setEffect MOML; one slot
// per effect target key. Also answers _kivVJMOPMethod.
struct _kivVJMOPEffect : IDispatch {
    static constexpr IID iid = kiv::com::guid("{AD11E7D1-BD4E-429C-8612-7578302AD0C7}");
    using Base = IDispatch;
    virtual HRESULT putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) = 0;
    virtual HRESULT get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) = 0;
    // The effect slots; a new empty collection at first.
    virtual HRESULT putref_movies(_kivVJMovies *newVal) = 0;
    virtual HRESULT get_movies(_kivVJMovies **pVal) = 0;
};

// The select-effect translator: effect numbers per select-effect target
// name. Also answers _kivVJMOPMethod.
struct _kivVJMOPSelectEffect : IDispatch {
    static constexpr IID iid = kiv::com::guid("{05916DBF-909E-4011-82EB-F494729AB2FB}");
    using Base = IDispatch;
    // Registers the name with the number and answers 0; a registered name
    // fails.
    virtual HRESULT addEffectName(BSTR strName, LONG nNumber, LONG *lpResult) = 0;
    // varItem is optional and not used.
    virtual HRESULT isEffectName(BSTR strName, VARIANT varItem, VARIANT_BOOL *lpResult) = 0;
    // -1 for a name not registered.
    virtual HRESULT getEffectNumber(BSTR strName, LONG *lpResult) = 0;
    // A name not registered is ignored.
    virtual HRESULT setEffectNumber(BSTR strName, LONG nNumber) = 0;
};

// Which display slot shows each of the ten link slots "0".."9".
struct _kivVJMOPSelectLink : IDispatch {
    static constexpr IID iid = kiv::com::guid("{2565ADD1-812E-41E1-ADA9-B4E8236B79FE}");
    using Base = IDispatch;
    virtual HRESULT get_count(LONG *pVal) = 0;
    // The value of the entry keyed nIndex in decimal; empty when none.
    virtual HRESULT get_item(LONG nIndex, BSTR *pVal) = 0;
    // Empty for a key that is no entry key.
    virtual HRESULT getNamedItem(BSTR strKey, BSTR *lpResult) = 0;
    // False, changing nothing, for equal keys or a key that is no entry key;
    // else the two values are exchanged.
    virtual HRESULT swapSelection(BSTR strKey1, BSTR strKey2, VARIANT_BOOL *lpResult) = 0;
};

// The load translator: playlist and link movie loads into load, gotoAndPlay
// and link MOML, with the link, effect and select-effect state after a
// playlist load. Also answers _kivVJMOPMethod.
struct _kivVJMOPLoad : IDispatch {
    static constexpr IID iid = kiv::com::guid("{C53F45C0-EBD9-49DD-91C4-58AFB6E23FCF}");
    using Base = IDispatch;
    // An IKivLogger or null (a new null logger at first); nothing is written.
    virtual HRESULT putref_logger(IDispatch *newVal) = 0;
    virtual HRESULT get_logger(IDispatch **pVal) = 0;
    virtual HRESULT put_emptyLinkMovie(BSTR newVal) = 0;
    virtual HRESULT get_emptyLinkMovie(BSTR *pVal) = 0;
    virtual HRESULT put_linkMoviePath(BSTR newVal) = 0;
    virtual HRESULT get_linkMoviePath(BSTR *pVal) = 0;
    virtual HRESULT putref_effect(_kivVJMOPEffect *newVal) = 0;
    virtual HRESULT get_effect(_kivVJMOPEffect **pVal) = 0;
    virtual HRESULT putref_selectEffect(_kivVJMOPSelectEffect *newVal) = 0;
    virtual HRESULT get_selectEffect(_kivVJMOPSelectEffect **pVal) = 0;
    virtual HRESULT putref_selectLink(_kivVJMOPSelectLink *newVal) = 0;
    virtual HRESULT get_selectLink(_kivVJMOPSelectLink **pVal) = 0;
    virtual HRESULT putref_movies(_kivVJMovies *newVal) = 0;
    virtual HRESULT get_movies(_kivVJMovies **pVal) = 0;
    // Setting the current position rebuilds the slot state from the row's
    // target chapters.
    virtual HRESULT putref_targets(_playListTargets *newVal) = 0;
    virtual HRESULT get_targets(_playListTargets **pVal) = 0;
    virtual HRESULT putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) = 0;
    virtual HRESULT get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) = 0;
    // The load element of one link slot.
    virtual HRESULT getLoadMovieString(_kivVJMovie *varMovie, BSTR *lpResult) = 0;
};

inline constexpr const IID &IID__kivVJMOPMethod = _kivVJMOPMethod::iid;
inline constexpr const IID &IID__playListTargets = _playListTargets::iid;
inline constexpr const IID &IID__kivVJMovie = _kivVJMovie::iid;
inline constexpr const IID &IID__kivVJMovies = _kivVJMovies::iid;
inline constexpr const IID &IID__VJPLNamedParameterMap = _VJPLNamedParameterMap::iid;
inline constexpr const IID &IID__VJPLNamedParameterMaps = _VJPLNamedParameterMaps::iid;
inline constexpr const IID &IID__kivVJMOPMethods = _kivVJMOPMethods::iid;
inline constexpr const IID &IID__kivVJMOPLoads = _kivVJMOPLoads::iid;
inline constexpr const IID &IID__kivVJMOPEffect = _kivVJMOPEffect::iid;
inline constexpr const IID &IID__kivVJMOPSelectEffect = _kivVJMOPSelectEffect::iid;
inline constexpr const IID &IID__kivVJMOPSelectLink = _kivVJMOPSelectLink::iid;
inline constexpr const IID &IID__kivVJMOPLoad = _kivVJMOPLoad::iid;

// Every translator class is creatable ("kivVJ.<class>").
inline constexpr CLSID CLSID_kivVJMOPMethod =
    kiv::com::guid("{E41E34DB-105A-4B24-A36A-570AE91F588F}");
inline constexpr CLSID CLSID_playListTargets =
    kiv::com::guid("{8FBC5475-5FA9-4795-9423-4FBA9545D73E}");
inline constexpr CLSID CLSID_kivVJMovie = kiv::com::guid("{63CD3496-CFA7-466E-B57B-BC1E9668154B}");
inline constexpr CLSID CLSID_kivVJMovies = kiv::com::guid("{2AF50E2B-6EC5-4CAD-8CAF-82121FB03038}");
inline constexpr CLSID CLSID_VJPLNamedParameterMap =
    kiv::com::guid("{1F2C9083-5882-49EB-971E-BF0957FD9B6E}");
inline constexpr CLSID CLSID_VJPLNamedParameterMaps =
    kiv::com::guid("{EC2E11B7-5D27-45DC-8039-9DA38DD9E4C2}");
inline constexpr CLSID CLSID_kivVJMOPMethods =
    kiv::com::guid("{5350CFAD-421F-47F1-BC53-95520B0A0813}");
inline constexpr CLSID CLSID_kivVJMOPLoads =
    kiv::com::guid("{D1FB5A27-1983-4553-95E6-D5B8E9FB3195}");
inline constexpr CLSID CLSID_kivVJMOPEffect =
    kiv::com::guid("{E4347DFD-0DCF-4690-9C01-7DDAA9524225}");
inline constexpr CLSID CLSID_kivVJMOPSelectEffect =
    kiv::com::guid("{BA4BF23B-0280-45FD-AF25-BD333DBA7DE8}");
inline constexpr CLSID CLSID_kivVJMOPSelectLink =
    kiv::com::guid("{FAF2FC39-F139-40F6-AC4E-0994051B7914}");
inline constexpr CLSID CLSID_kivVJMOPLoad =
    kiv::com::guid("{C12E10A8-8393-4372-A5E1-8849DF206632}");

namespace kivVJ {
inline constexpr const char *ProgIdkivVJMOPMethod = "kivVJ.kivVJMOPMethod";
inline constexpr const char *ProgIdplayListTargets = "kivVJ.playListTargets";
inline constexpr const char *ProgIdkivVJMovie = "kivVJ.kivVJMovie";
inline constexpr const char *ProgIdkivVJMovies = "kivVJ.kivVJMovies";
inline constexpr const char *ProgIdVJPLNamedParameterMap = "kivVJ.VJPLNamedParameterMap";
inline constexpr const char *ProgIdVJPLNamedParameterMaps = "kivVJ.VJPLNamedParameterMaps";
inline constexpr const char *ProgIdkivVJMOPMethods = "kivVJ.kivVJMOPMethods";
inline constexpr const char *ProgIdkivVJMOPLoads = "kivVJ.kivVJMOPLoads";
inline constexpr const char *ProgIdkivVJMOPEffect = "kivVJ.kivVJMOPEffect";
inline constexpr const char *ProgIdkivVJMOPSelectEffect = "kivVJ.kivVJMOPSelectEffect";
inline constexpr const char *ProgIdkivVJMOPSelectLink = "kivVJ.kivVJMOPSelectLink";
inline constexpr const char *ProgIdkivVJMOPLoad = "kivVJ.kivVJMOPLoad";
} // namespace kivVJ

// ---- the list, current-state and context load translators ----------------------------

// The kinds of load context the load factory can build.
enum LoadMethodContextType : LONG {
    lmcOnAirContents = 0, // the on-air contents: a row answers its file path
};
inline constexpr GUID GUID_LoadMethodContextType =
    kiv::com::guid("{1533BAD4-250F-482B-8A75-C66495FE4284}");

struct _kivVJLoadContext;
struct _VJLCParameters;

// The list translator: a getList request (kivMOP's _MOPGetListMethod) into a
// MOML list element, either the tag names of the children of the resolved
// node or, when the request names columns, one items element per row.
struct _kivVJMOPList : IDispatch {
    static constexpr IID iid = kiv::com::guid("{8A6F869D-6781-43F5-B223-153F1CBEF6BA}");
    using Base = IDispatch;
    // The position the last request resolved to; null when it resolved to
    // nothing.
    virtual HRESULT putref_targets(_playListTargets *newVal) = 0;
    virtual HRESULT get_targets(_playListTargets **pVal) = 0;
    virtual HRESULT putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) = 0;
    virtual HRESULT get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) = 0;
    // The list element; the empty list element when the method (or a method
    // that is no getList), the maps, the library or the position is missing.
    virtual HRESULT getListString(IDispatch *varGetListMethod, IPlayListLibrary *varLibrary,
                                  BSTR *lpResult) = 0;
    // "<list/>", or "<list tagID="..." />" when the method carries a tagID.
    virtual HRESULT getEmptyListString(IDispatch *varMethod, BSTR *lpResult) = 0;
};

// The current-state reader: what is loaded now, as MOML current elements,
// read from the state the engine's other translators keep.
struct _kivVJMOPGetCurrent : IDispatch {
    static constexpr IID iid = kiv::com::guid("{51EFBF10-4099-4C97-ABA7-949239B0898B}");
    using Base = IDispatch;
    // The engine's load translators (index 0 first); a new empty list at first.
    virtual HRESULT putref_loadMethods(_kivVJMOPLoads *newVal) = 0;
    virtual HRESULT get_loadMethods(_kivVJMOPLoads **pVal) = 0;
    // The engine's effect translator; null at first.
    virtual HRESULT putref_mopEffect(_kivVJMOPEffect *newVal) = 0;
    virtual HRESULT get_mopEffect(_kivVJMOPEffect **pVal) = 0;
    // The context load translators by context name; a new empty list at first.
    virtual HRESULT putref_linkingMethods(_kivVJMOPMethods *newVal) = 0;
    virtual HRESULT get_linkingMethods(_kivVJMOPMethods **pVal) = 0;
    // The current elements of the whole state: PlayList "0" and "1", then
    // LinkMovie, RepeatEffect and OnAirContents "0" to "9" each (32
    // elements). strTagID may be left out. Fails when the request objects
    // of kivMOP cannot be made.
    virtual HRESULT getCurrentString(IPlayListLibrary *varLibrary, BSTR strTagID,
                                     BSTR *lpResult) = 0;
    // One current element for a getCurrent request (kivMOP's
    // _MOPGetCurrentMethod). A PlayList slot index without a load translator
    // fails.
    virtual HRESULT getMOPString(IDispatch *varGetCurrentMethod, IPlayListLibrary *varLibrary,
                                 BSTR *lpResult) = 0;
    // The element when no position is known.
    virtual HRESULT getEmptyCurrentString(BSTR strTypeName, IDispatch *varMethod,
                                          BSTR *lpResult) = 0;
};

// A load context: which list type it serves and what a slot loaded from it
// gives. The class kivVJLoadContext is the default implementation; the
// on-air contents context VJLCOnAirContents answers the file path of a row.
struct _kivVJLoadContext : IDispatch {
    static constexpr IID iid = kiv::com::guid("{E416A769-06E0-418B-A2A8-A657E56E5C53}");
    using Base = IDispatch;
    // The list type the context serves.
    virtual HRESULT get_contextName(BSTR *pVal) = 0;
    virtual HRESULT getLoadMovieString(_kivVJMovie *varMovie, BSTR *lpResult) = 0;
    virtual HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) = 0;
    // True when the context can be used with these maps and settings.
    virtual HRESULT initialize(_VJPLNamedParameterMaps *varNamedParameterMaps,
                               _VJLCParameters *varParameters, VARIANT_BOOL *lpResult) = 0;
};

// The settings of a load context: texts by key ("ResourcePath",
// "DefaultOnAirPath").
struct _VJLCParameters : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D6B584FF-7EFE-403B-B194-589603368B3F}");
    using Base = IDispatch;
    // Stores the value and answers the empty text; a key stored already fails.
    virtual HRESULT setValue(BSTR strKey, BSTR strValue, BSTR *lpResult) = 0;
    virtual HRESULT isValidValue(BSTR strKey, VARIANT_BOOL *lpResult) = 0;
    // The empty text for a key not stored.
    virtual HRESULT getValue(BSTR strKey, BSTR *lpResult) = 0;
};

// The context load translator: a load request whose rows a load context
// turns into text (the on-air contents' file paths). Made by the load
// factory around its context. Also answers _kivVJMOPMethod.
struct _kivVJMOPLoad2 : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D5992801-99B9-4C85-96EA-2F58D66C39E9}");
    using Base = IDispatch;
    // The context's slots by slot key; a new empty collection at first.
    virtual HRESULT putref_movies(_kivVJMovies *newVal) = 0;
    virtual HRESULT get_movies(_kivVJMovies **pVal) = 0;
};

struct _kivVJMOPLoadFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D25809C6-4B59-419B-BB72-9CE06049DCB4}");
    using Base = IDispatch;
    // "OnAirContents" for lmcOnAirContents, the empty text for any other value.
    virtual HRESULT getContextTypeName(LoadMethodContextType contextType, BSTR *lpResult) = 0;
    // A context load translator around a new context of that type; null for
    // null maps, another type, or a context that does not initialise.
    virtual HRESULT createLoadMethod(LoadMethodContextType contextType,
                                     _VJPLNamedParameterMaps *varNamedParameterMaps,
                                     _VJLCParameters *varParameters,
                                     _kivVJMOPMethod **lpResult) = 0;
};

inline constexpr const IID &IID__kivVJMOPList = _kivVJMOPList::iid;
inline constexpr const IID &IID__kivVJMOPGetCurrent = _kivVJMOPGetCurrent::iid;
inline constexpr const IID &IID__kivVJLoadContext = _kivVJLoadContext::iid;
inline constexpr const IID &IID__VJLCParameters = _VJLCParameters::iid;
inline constexpr const IID &IID__kivVJMOPLoad2 = _kivVJMOPLoad2::iid;
inline constexpr const IID &IID__kivVJMOPLoadFactory = _kivVJMOPLoadFactory::iid;

// kivVJMOPLoad2 is made only by the load factory (its context is no
// property); the other classes are creatable.
inline constexpr CLSID CLSID_kivVJMOPList =
    kiv::com::guid("{C154357D-1010-4ABA-BB8C-4733B5DDCCEC}");
inline constexpr CLSID CLSID_kivVJMOPGetCurrent =
    kiv::com::guid("{3CBFD3DC-A57D-46BE-86D6-B2353432D4BF}");
inline constexpr CLSID CLSID_kivVJLoadContext =
    kiv::com::guid("{D555AB2F-92C0-494B-8559-1A569422CEFC}");
inline constexpr CLSID CLSID_VJLCOnAirContents =
    kiv::com::guid("{A0C03EAF-79CA-4F14-BF82-B6537FF21BDA}");
inline constexpr CLSID CLSID_VJLCParameters =
    kiv::com::guid("{CAF4C74B-6A2E-4F79-9494-A6CB0D9B7106}");
inline constexpr CLSID CLSID_kivVJMOPLoad2 =
    kiv::com::guid("{F923CA73-E3C2-4FC3-B38D-BD80F1D87FD1}");
inline constexpr CLSID CLSID_kivVJMOPLoadFactory =
    kiv::com::guid("{3F08C713-014B-4719-B6A9-F447AE218608}");

namespace kivVJ {
inline constexpr const char *ProgIdkivVJMOPList = "kivVJ.kivVJMOPList";
inline constexpr const char *ProgIdkivVJMOPGetCurrent = "kivVJ.kivVJMOPGetCurrent";
inline constexpr const char *ProgIdkivVJLoadContext = "kivVJ.kivVJLoadContext";
inline constexpr const char *ProgIdVJLCOnAirContents = "kivVJ.VJLCOnAirContents";
inline constexpr const char *ProgIdVJLCParameters = "kivVJ.VJLCParameters";
inline constexpr const char *ProgIdkivVJMOPLoad2 = "kivVJ.kivVJMOPLoad2";
inline constexpr const char *ProgIdkivVJMOPLoadFactory = "kivVJ.kivVJMOPLoadFactory";

// What the movie utility appends to a movie's file name for the thumbnail of
// frame `frame` it keeps beside the movie.
inline std::string thumbnailSuffix(long frame) {
    return ".Frame(" + std::to_string(frame) + ").thumbnail.jpg";
}
} // namespace kivVJ

// kivVJPlayList.exportBook: one book of the library written as a
// self-contained book file, with a chosen name and title, new resource paths,
// without the keywords private to the library and in normalised form.
#include "BookFiles.h"
#include "CreationParameter.h"
#include "Files.h"
#include "Lists.h"
#include "kivVJPlayList.h"

#include "kivshell/confine.h"
#include "kivtext/text.h"
#include "kivtext/values.h"
#include "msxml/msxml.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

namespace kiv::vj {

using namespace kivVJModule;

namespace {

constexpr std::u16string_view Prefix = u"kivVJPlayList.exportBook(): ";

HRESULT missing(std::u16string_view what) {
    return failure(E_POINTER, what, kivVJPlayList::Source, _kivVJPlayList::iid);
}

// Milliseconds as the log writes numbers: a blank in the sign's place.
std::u16string elapsedText(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    return toUtf16((ms >= 0 ? " " : "") + std::to_string(ms));
}

HRESULT saveChapters(IPlayListBook *book, IKWBConnection *connection, const std::string &path,
                     bool *saved) {
    *saved = false;
    ComPtr<IPlayListChapters> chapters;
    HRESULT hr = book->get_chapters(chapters.put());
    if (FAILED(hr))
        return hr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    hr = book->saveBook(connection, chapters.get(), Bstr::fromUtf8(path), &ok);
    *saved = SUCCEEDED(hr) && ok == VARIANT_TRUE;
    return hr;
}

// Whether a value comes back from a file unchanged: no control characters
// (line ends are normalised, an attribute's blanks too), no text of blanks
// only (dropped when read) and nothing that is not a character.
bool readsBackAsWritten(std::u16string_view text) {
    bool blanksOnly = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u' ' || c == u'\uFFFE' || c == u'\uFFFF')
            return false;
        if (c >= 0xD800 && c <= 0xDFFF) {
            // Only a high surrogate followed by a low one.
            if (c > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
        blanksOnly = blanksOnly && c == u' ';
    }
    return text.empty() || !blanksOnly;
}

// Whether a value goes into a new element as it is given: a record writes
// any other through the DOM's own checks first.
bool plainlyHeld(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE);
    });
}

// Rows written straight as the elements that normalising leaves of a record
// holding their values. Which elements those are depends on the layout and
// on which of the values are empty, never on the texts: the first time a
// pattern of empty values comes, two records of it are written with a text
// of its own in each other value into a copy of the empty book and
// normalised there, and their elements are taken as the pattern's shape. A
// shape is used only when it is plain (elements without attributes or
// prefixes, each holding elements, one of those texts or nothing) and both
// records came out alike, as the only children of an element the empty book
// has empty; any other row goes through a record as before. Only a book of
// many rows is written so: the shapes cost more than a few records.
//
// For a caller that only wants the file, the rows are not made as elements
// at all but kept as their markup (an anonymous file holds it past its
// first block), which the save writes in place of their parent's children:
// a document of many rows costs its memory once per export, and its pages
// given back and taken again on every export cost more than writing them.
// Every row must then take a shape; the first that cannot ends the stream
// (abandoned()), and the caller writes the book again without it.
class NormalisedRows {
  public:
    NormalisedRows() = default;
    NormalisedRows(const NormalisedRows &) = delete;
    NormalisedRows &operator=(const NormalisedRows &) = delete;
    ~NormalisedRows() {
        if (m_file >= 0)
            ::close(m_file);
    }

    // A copy of the empty book, as the document written to started.
    using EmptyBook = std::function<HRESULT(ComPtr<IKWBConnection> *)>;

    void open(ITrove *factory, IKWBSchema *schema, IKWBConnection *output, RecordValues *io,
              EmptyBook emptyBook) {
        m_factory = factory;
        m_schema = schema;
        m_output = output;
        m_io = io;
        m_emptyBook = std::move(emptyBook);
    }

    // The rows' markup is to be kept for the save rather than made as
    // elements.
    void keepAsMarkup() { m_markupWanted = true; }

    // The count of rows about to come; fewer than MinRows all go through
    // records.
    void expect(LONG rows) {
        m_off = rows < MinRows;
        m_streaming = m_markupWanted && !m_off;
    }

    // Whether the rows go to the save as markup, and whether a row could
    // not (the book must then be written again another way).
    bool streaming() const { return m_streaming; }
    bool abandoned() const { return m_abandoned; }
    void abandon() { m_abandoned = true; }

    // Appends the row of `values` when its pattern has a plain shape;
    // `*written` false, with nothing done, when it must go through a record.
    HRESULT append(const std::vector<std::u16string> &values, bool *written) {
        *written = false;
        if (m_off || values.empty() ||
            !std::all_of(values.begin(), values.end(),
                         [](const std::u16string &value) { return plainlyHeld(value); }))
            return S_OK;
        m_filled.resize(values.size());
        bool any = false;
        for (std::size_t j = 0; j < values.size(); ++j) {
            m_filled[j] = !values[j].empty();
            any = any || m_filled[j];
        }
        // A row of nothing but empty values is taken out or kept by what
        // follows it.
        if (!any)
            return S_OK;
        auto shape = std::find_if(m_shapes.begin(), m_shapes.end(),
                                  [&](const Shape &s) { return s.filled == m_filled; });
        if (shape == m_shapes.end()) {
            if (m_shapes.size() >= MaxShapes)
                return S_OK;
            m_shapes.push_back(Shape{m_filled, {}});
            shape = m_shapes.end() - 1;
            HRESULT hr = learn(&*shape);
            if (FAILED(hr)) {
                m_off = true;
                return S_OK;
            }
        }
        if (shape->nodes.empty() || !m_parent)
            return S_OK;
        if (m_streaming) {
            appendMarkup(*shape, values);
            if (m_block.size() >= BlockSize && !flushBlock())
                return S_OK;
            *written = true;
            return S_OK;
        }
        IDocumentNodes *nodes = m_parent.nodes();
        m_made.resize(shape->nodes.size());
        for (std::size_t i = 0; i < shape->nodes.size(); ++i) {
            const Node &node = shape->nodes[i];
            const DOMNodeHandle parent =
                node.parent < 0 ? m_parent.handle() : m_made[static_cast<std::size_t>(node.parent)];
            Bstr text;
            if (node.value >= 0)
                text = Bstr(values[static_cast<std::size_t>(node.value)]);
            HRESULT hr =
                nodes->insertElement(parent, nullptr, node.name.get(), text.get(), &m_made[i]);
            if (FAILED(hr))
                return hr;
        }
        *written = true;
        return S_OK;
    }

    // Lets go of the document written to; the parent of rows kept as
    // markup is held for the save.
    void close() {
        if (!m_streaming)
            m_parent = PinnedNode();
    }

    // The document of `output` normalised under `schemas` and saved to
    // `path` with the rows kept as markup. S_FALSE, with nothing written,
    // when their parent did not stay in the document.
    HRESULT save(IKWBConnection *output, IKWBSchemas *schemas, const std::string &path) {
        auto inPlace = ComPtr<IKWBConnection>(output).as<IKWBConnectionInPlace>();
        if (!inPlace || !m_parent)
            return E_FAIL;
        HRESULT hr = inPlace->normalizeInPlace(schemas);
        if (FAILED(hr))
            return hr;
        IDocumentNodes *nodes = m_parent.nodes();
        DOMNodeHandle top = m_parent.handle();
        while (DOMNodeHandle up = nodes->parentOf(top))
            top = up;
        if (nodes->typeOf(top) != NODE_DOCUMENT || nodes->firstChild(m_parent.handle()))
            return S_FALSE;
        ComPtr<IXMLDOMNode> parent;
        if (FAILED(hr = m_parent.object(parent.put())))
            return hr;
        VARIANT_BOOL saved = VARIANT_FALSE;
        hr = inPlace->saveFileWithContent(
            Bstr::fromUtf8(path), parent.get(),
            [&](const IKWBConnectionInPlace::MarkupWriter &write) { return writeRows(write); },
            &saved);
        if (FAILED(hr))
            return hr;
        return saved == VARIANT_TRUE ? S_OK : E_FAIL;
    }

  private:
    static constexpr std::size_t MaxShapes = 8;
    static constexpr LONG MinRows = 64;
    static constexpr std::size_t BlockSize = 256 * 1024;

    // An element of a shape in document order: its parent's place in the
    // shape (-1: the record element's parent), its name and the value it
    // holds (-1: none).
    struct Node {
        std::ptrdiff_t parent;
        Bstr name;
        std::ptrdiff_t value;
        // The name as UTF-8, and whether other elements of the shape are
        // its children.
        std::string tag;
        bool parentOfOthers = false;
    };
    struct Shape {
        std::vector<bool> filled;
        // Empty when the pattern has no plain shape.
        std::vector<Node> nodes;
    };

    static std::u16string textOfValue(std::size_t j) {
        return u"\uF8FF\uF8FE" + toUtf16(std::to_string(j));
    }

    static HRESULT documentNodes(IKWBConnection *connection, ComPtr<IDocumentNodes> *nodes,
                                 DOMNodeHandle *root) {
        *root = nullptr;
        ComPtr<IUnknown> source;
        HRESULT hr = connection->get_documentSource(source.put());
        if (FAILED(hr) || !source)
            return hr;
        auto document = source.as<IXMLDOMDocument>();
        *nodes = source.as<IDocumentNodes>();
        ComPtr<IXMLDOMElement> element;
        if (!document || !*nodes || FAILED(hr = document->get_documentElement(element.put())) ||
            !element)
            return hr;
        *root = (*nodes)->handleOf(element.get());
        return S_OK;
    }

    static std::size_t childCount(IDocumentNodes *nodes, DOMNodeHandle node) {
        std::size_t count = 0;
        for (DOMNodeHandle child = nodes->firstChild(node); child;
             child = nodes->nextSibling(child))
            ++count;
        return count;
    }

    static bool sameShape(const std::vector<Node> &a, const std::vector<Node> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Node &x, const Node &y) {
            return x.parent == y.parent && x.value == y.value && x.name.view() == y.name.view();
        });
    }

    // The child of `node` at `index` among all its children; null for none.
    static DOMNodeHandle childAt(IDocumentNodes *nodes, DOMNodeHandle node, std::size_t index) {
        DOMNodeHandle child = nodes->firstChild(node);
        for (; child && index > 0; --index)
            child = nodes->nextSibling(child);
        return child;
    }

    // The first element below `node` (itself included) holding a text,
    // with the places of it and its ancestors below `node`.
    static DOMNodeHandle firstTextHolder(IDocumentNodes *nodes, DOMNodeHandle node,
                                         std::vector<std::size_t> *path) {
        std::size_t index = 0;
        for (DOMNodeHandle child = nodes->firstChild(node); child;
             child = nodes->nextSibling(child), ++index) {
            const DOMNodeType type = nodes->typeOf(child);
            if (type == NODE_TEXT)
                return node;
            if (type != NODE_ELEMENT)
                continue;
            path->push_back(index);
            if (DOMNodeHandle found = firstTextHolder(nodes, child, path))
                return found;
            path->pop_back();
        }
        return nullptr;
    }

    // The elements below `element` (itself first) into `shape`; false when
    // they are not plain.
    bool describe(IDocumentNodes *nodes, DOMNodeHandle element, std::ptrdiff_t parent,
                  const std::vector<std::string> &texts, std::vector<Node> *shape) {
        if (nodes->typeOf(element) != NODE_ELEMENT || !nodes->prefixOf(element).empty() ||
            nodes->hasAttributes(element))
            return false;
        const std::string_view name = nodes->localNameOf(element);
        if (name.empty())
            return false;
        const auto at = static_cast<std::ptrdiff_t>(shape->size());
        shape->push_back(Node{parent, Bstr(toUtf16(name)), -1, std::string(name)});
        if (parent >= 0)
            (*shape)[static_cast<std::size_t>(parent)].parentOfOthers = true;
        const DOMNodeHandle first = nodes->firstChild(element);
        if (first && nodes->typeOf(first) == NODE_TEXT) {
            std::string_view stored;
            if (nodes->nextSibling(first) || !nodes->storedTextView(element, &stored))
                return false;
            const auto text = std::find_if(texts.begin(), texts.end(), [&](const std::string &t) {
                return !t.empty() && t == stored;
            });
            if (text == texts.end())
                return false;
            (*shape)[static_cast<std::size_t>(at)].value = text - texts.begin();
            return true;
        }
        for (DOMNodeHandle child = first; child; child = nodes->nextSibling(child))
            if (!describe(nodes, child, at, texts, shape))
                return false;
        return true;
    }

    HRESULT learn(Shape *shape) {
        shape->nodes.clear();
        ComPtr<IKWBConnection> probe;
        ComPtr<IKWBConnection> empty;
        HRESULT hr = m_emptyBook(&probe);
        if (FAILED(hr) || !probe || FAILED(hr = m_emptyBook(&empty)) || !empty)
            return hr;
        auto inPlace = probe.as<IKWBConnectionInPlace>();
        if (!inPlace)
            return S_OK;
        std::vector<std::u16string> values(shape->filled.size());
        std::vector<std::string> texts(shape->filled.size());
        for (std::size_t j = 0; j < values.size(); ++j) {
            if (shape->filled[j])
                values[j] = textOfValue(j);
            texts[j] = toUtf8(values[j]);
        }
        {
            ComPtr<IKWBRecordSet> records;
            VARIANT_BOOL opened = VARIANT_FALSE;
            ComPtr<IKWBRecord> record;
            if (FAILED(hr = m_factory->createRecordSet(records.put())) || !records ||
                FAILED(hr = records->openConnection(m_schema.get(), probe.get(), &opened)))
                return hr;
            for (int r = 0; r < 2; ++r) {
                if (FAILED(hr = records->add(nullptr, record.put())) || !record)
                    return hr;
                // As the record writer: only a new record that reads empty
                // by itself takes its values without the empty ones.
                std::vector<std::u16string> fresh;
                if (FAILED(hr = m_io->read(record.get(), &fresh)))
                    return hr;
                if (!std::all_of(fresh.begin(), fresh.end(),
                                 [](const std::u16string &value) { return value.empty(); }))
                    return S_OK;
                if (FAILED(hr = m_io->write(record.get(), values, false, true)))
                    return hr;
            }
        }
        ComPtr<IKWBSchemas> schemas;
        ComPtr<IKWBSchema> added;
        if (FAILED(hr = kiv::com::createInstance("Trove2.KWBSchemas", &schemas)) || !schemas ||
            FAILED(hr = schemas->add(m_schema.get(), added.put())) ||
            FAILED(hr = inPlace->normalizeInPlace(schemas.get())))
            return hr;

        // The record's element: the first element on the way to a text
        // that the empty book does not have.
        ComPtr<IDocumentNodes> probeNodes, emptyNodes, outputNodes;
        DOMNodeHandle probeRoot = nullptr, emptyRoot = nullptr, outputRoot = nullptr;
        if (FAILED(hr = documentNodes(probe.get(), &probeNodes, &probeRoot)) || !probeRoot ||
            FAILED(hr = documentNodes(empty.get(), &emptyNodes, &emptyRoot)) || !emptyRoot ||
            FAILED(hr = documentNodes(m_output.get(), &outputNodes, &outputRoot)) || !outputRoot)
            return hr;
        std::vector<std::size_t> path;
        if (!firstTextHolder(probeNodes.get(), probeRoot, &path))
            return S_OK;
        DOMNodeHandle probeAt = probeRoot;
        DOMNodeHandle emptyAt = emptyRoot;
        DOMNodeHandle outputAt = outputRoot;
        const auto sameName = [](IDocumentNodes *a, DOMNodeHandle x, IDocumentNodes *b,
                                 DOMNodeHandle y) {
            return a->typeOf(x) == NODE_ELEMENT && b->typeOf(y) == NODE_ELEMENT &&
                   a->prefixOf(x) == b->prefixOf(y) && a->localNameOf(x) == b->localNameOf(y);
        };
        if (!sameName(probeNodes.get(), probeAt, emptyNodes.get(), emptyAt) ||
            !sameName(probeNodes.get(), probeAt, outputNodes.get(), outputAt))
            return S_OK;
        for (std::size_t index : path) {
            const DOMNodeHandle record = childAt(probeNodes.get(), probeAt, index);
            const DOMNodeHandle there = childAt(emptyNodes.get(), emptyAt, index);
            if (!there) {
                // The two records are the only children of a parent the
                // empty book has without any, as rows are appended to it (an
                // element made around them would be one child). Rows the
                // empty book holds already are left to normalising.
                const DOMNodeHandle second = record ? probeNodes->nextSibling(record) : nullptr;
                if (!second || probeNodes->nextSibling(second) ||
                    childCount(emptyNodes.get(), emptyAt) != 0 ||
                    childCount(probeNodes.get(), probeAt) != 2)
                    return S_OK;
                std::vector<Node> nodes, again;
                if (!describe(probeNodes.get(), record, -1, texts, &nodes) ||
                    !describe(probeNodes.get(), second, -1, texts, &again) ||
                    !sameShape(nodes, again))
                    return S_OK;
                // Rows go after the ones written so far: the parent must be
                // the one the record set appends to.
                if (!m_parent)
                    m_parent = PinnedNode(outputNodes.get(), outputAt);
                else if (m_parent.handle() != outputAt)
                    return S_OK;
                shape->nodes = std::move(nodes);
                return S_OK;
            }
            const DOMNodeHandle output = childAt(outputNodes.get(), outputAt, index);
            if (!record || !output ||
                !sameName(probeNodes.get(), record, emptyNodes.get(), there) ||
                !sameName(probeNodes.get(), record, outputNodes.get(), output))
                return S_OK;
            probeAt = record;
            emptyAt = there;
            outputAt = output;
        }
        return S_OK;
    }

    // The markup of a row of `shape` as the save writes its elements: no
    // blanks between them, an empty one closed in its start tag, and texts
    // (of characters plainlyHeld keeps) escaped as the save escapes them.
    void appendMarkup(const Shape &shape, const std::vector<std::u16string> &values) {
        m_open.clear();
        const auto closeUpTo = [&](std::ptrdiff_t parent) {
            while (!m_open.empty() && m_open.back() != parent) {
                m_block += "</";
                m_block += shape.nodes[static_cast<std::size_t>(m_open.back())].tag;
                m_block += '>';
                m_open.pop_back();
            }
        };
        for (std::size_t i = 0; i < shape.nodes.size(); ++i) {
            const Node &node = shape.nodes[i];
            closeUpTo(node.parent);
            const std::u16string *text =
                node.value >= 0 ? &values[static_cast<std::size_t>(node.value)] : nullptr;
            m_block += '<';
            m_block += node.tag;
            if (node.parentOfOthers) {
                m_block += '>';
                m_open.push_back(static_cast<std::ptrdiff_t>(i));
            } else if (!text || text->empty()) {
                m_block += "/>";
            } else {
                m_block += '>';
                kiv::text::appendEscapedXml(m_block, kiv::text::utf16ToUtf8(*text));
                m_block += "</";
                m_block += node.tag;
                m_block += '>';
            }
        }
        closeUpTo(-1);
    }

    // The block of markup to the anonymous file; a failure abandons the
    // stream.
    bool flushBlock() {
        if (m_file < 0)
            m_file = ::memfd_create("kiv-export-rows", MFD_CLOEXEC);
        std::size_t done = 0;
        while (m_file >= 0 && done < m_block.size()) {
            const ssize_t n = ::write(m_file, m_block.data() + done, m_block.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done < m_block.size()) {
            m_abandoned = true;
            return false;
        }
        m_block.clear();
        return true;
    }

    // Every row's markup, the anonymous file's first.
    HRESULT writeRows(const IKWBConnectionInPlace::MarkupWriter &write) {
        if (m_file >= 0) {
            std::string chunk(BlockSize, '\0');
            for (off_t at = 0;;) {
                const ssize_t n = ::pread(m_file, chunk.data(), chunk.size(), at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return E_FAIL;
                if (n == 0)
                    break;
                if (!write(std::string_view(chunk.data(), static_cast<std::size_t>(n))))
                    return E_FAIL;
                at += n;
            }
        }
        return write(m_block) ? S_OK : E_FAIL;
    }

    ComPtr<ITrove> m_factory;
    ComPtr<IKWBSchema> m_schema;
    ComPtr<IKWBConnection> m_output;
    RecordValues *m_io = nullptr;
    EmptyBook m_emptyBook;
    std::vector<Shape> m_shapes;
    std::vector<bool> m_filled;
    std::vector<DOMNodeHandle> m_made;
    PinnedNode m_parent;
    bool m_off = true;
    bool m_markupWanted = false;
    bool m_streaming = false;
    bool m_abandoned = false;
    std::string m_block;
    std::vector<std::ptrdiff_t> m_open;
    int m_file = -1;
};

// The records of one chapter of the written file, in a record set over the
// document of the file: each takes the values of an edited row field by
// field, as the book writer puts them (an empty value only where the new
// record reads otherwise).
class ChapterWriter {
  public:
    HRESULT open(ITrove *factory, IKWBSchema *schema, IKWBConnection *output, RecordValues *io) {
        m_io = io;
        HRESULT hr = factory->createRecordSet(m_records.put());
        if (FAILED(hr) || !m_records)
            return FAILED(hr) ? hr : E_FAIL;
        VARIANT_BOOL opened = VARIANT_FALSE;
        return m_records->openConnection(schema, output, &opened);
    }

    // A row without a record gives a record without values.
    HRESULT add(IKWBRecord *from) {
        ComPtr<IKWBRecord> record;
        HRESULT hr = newRecord(&record);
        if (FAILED(hr) || !from)
            return hr;
        if (FAILED(hr = m_io->read(from, &m_values)))
            return hr;
        return put(record.get(), m_values, false);
    }

    // A record holding `values`, as one read from a record holding them;
    // `readBack`: every value is known to come back from a file unchanged.
    HRESULT add(const std::vector<std::u16string> &values, bool readBack) {
        if (readBack && m_rows) {
            bool written = false;
            HRESULT hr = m_rows->append(values, &written);
            m_rowsWithoutRecord += written ? 1 : 0;
            if (FAILED(hr) || written)
                return hr;
        }
        ComPtr<IKWBRecord> record;
        HRESULT hr = newRecord(&record);
        return FAILED(hr) ? hr : put(record.get(), values, readBack);
    }

    // Whether every record written holds only values that a file keeps as
    // they are: the document then reads back from its file node for node.
    bool plain() const { return m_plain; }

    // Rows whose values all come back unchanged may be written as the
    // elements normalising would leave of their records.
    void writeNormalisedRows(NormalisedRows *rows) { m_rows = rows; }

    // Whether rows were written and every one without a record: all of
    // them are then as normalising leaves them.
    bool onlyNormalisedRows() const { return !m_recordsMade && m_rowsWithoutRecord > 0; }

    // Lets go of the records written, before their document changes under
    // them.
    void close() {
        m_records = nullptr;
        if (m_rows)
            m_rows->close();
    }

  private:
    HRESULT newRecord(ComPtr<IKWBRecord> *record) {
        // A record in the document would stand before the rows kept as
        // markup: the stream ends here.
        if (m_rows && m_rows->streaming()) {
            m_rows->abandon();
            return E_ABORT;
        }
        m_recordsMade = true;
        HRESULT hr = m_records->add(nullptr, record->put());
        if (FAILED(hr) || !*record)
            return FAILED(hr) ? hr : E_FAIL;
        // Every new record of the set reads the same by itself (its
        // schema's defaults): the fields that get no value keep that.
        if (!m_newRecordRead) {
            m_newRecordRead = true;
            if (FAILED(hr = m_io->read(record->get(), &m_values)))
                return hr;
            m_plain = allReadBackAsWritten(m_values);
            m_newRecordEmpty =
                std::all_of(m_values.begin(), m_values.end(),
                            [](const std::u16string &value) { return value.empty(); });
        }
        return S_OK;
    }

    HRESULT put(IKWBRecord *record, const std::vector<std::u16string> &values, bool readBack) {
        m_plain = m_plain && (readBack || allReadBackAsWritten(values));
        return m_io->write(record, values, false, m_newRecordEmpty);
    }

    // Values that come back from a file unchanged.
    static bool allReadBackAsWritten(const std::vector<std::u16string> &values) {
        return std::all_of(values.begin(), values.end(),
                           [](const std::u16string &value) { return readsBackAsWritten(value); });
    }

    ComPtr<IKWBRecordSet> m_records;
    RecordValues *m_io = nullptr;
    NormalisedRows *m_rows = nullptr;
    bool m_recordsMade = false;
    std::size_t m_rowsWithoutRecord = 0;
    std::vector<std::u16string> m_values;
    bool m_newRecordRead = false;
    bool m_newRecordEmpty = false;
    bool m_plain = true;
};

// The record set of a chapter and its schema.
HRESULT chapterRecordSet(IPlayListChapter *chapter, ComPtr<IKWBRecordSet> *records) {
    ComPtr<IDispatch> held;
    HRESULT hr = chapter->get_recordSet(held.put());
    if (FAILED(hr))
        return hr;
    *records = held.as<IKWBRecordSet>();
    return *records ? S_OK : missing(u"チャプターにレコードセットがありません。");
}

HRESULT chapterSchema(IPlayListChapter *chapter, ComPtr<IKWBSchema> *schema) {
    ComPtr<IKWBRecordSet> records;
    HRESULT hr = chapterRecordSet(chapter, &records);
    if (FAILED(hr) || FAILED(hr = records->get_schema(schema->put())))
        return hr;
    return *schema ? S_OK : missing(u"チャプターにスキーマがありません。");
}

// Every row of the attribute chapter, a row without a record as an empty
// record.
HRESULT writeAttributes(IPlayListChapter *chapter, ChapterWriter *writer) {
    ComPtr<IPlayListRows> rows;
    LONG count = 0;
    HRESULT hr = chapterRows(chapter, &rows);
    if (FAILED(hr) || FAILED(hr = rows->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        ComPtr<IDispatch> held;
        if (FAILED(hr = rows->get_item(i, row.put())))
            return hr;
        if (row)
            row->get_record(held.put());
        if (FAILED(hr = writer->add(held.as<IKWBRecord>().get())))
            return hr;
    }
    return S_OK;
}

// The document normalised under the chapters' schemas and saved through a
// temporary file renamed into place, as a book is saved. `*output` is the
// normalised document that was written: the document itself when its
// connection normalises in place (nothing reads it as it stood), else a
// normalised copy.
HRESULT saveDocument(IKWBConnection *document, IKWBSchemas *schemas, const std::string &path,
                     ComPtr<IKWBConnection> *output) {
    HRESULT hr = S_OK;
    if (auto inPlace = ComPtr<IKWBConnection>(document).as<IKWBConnectionInPlace>()) {
        if (FAILED(hr = inPlace->normalizeInPlace(schemas)))
            return hr;
        *output = document;
    } else if (FAILED(hr = document->clone(schemas, output->put())) || !*output) {
        return FAILED(hr) ? hr : E_FAIL;
    }
    VARIANT_BOOL saved = VARIANT_FALSE;
    if (FAILED(hr = (*output)->saveFile(Bstr::fromUtf8(path), &saved)))
        return hr;
    return saved == VARIANT_TRUE ? S_OK : E_FAIL;
}

// The records the edits of a row go through, as values: the record that
// serves every row holds `storage` (it reads what was written to it), and
// a record mapped from it is the positions of its fields in the storage,
// -1 for a field of the mapped record's own, which reads empty and keeps
// nothing written to it. map is KWBRecordMapper::execute step by step:
// the listed keys found in record order, the missing ones written into the
// free pairs (those without a key) in the order of their code units, then
// the listed keys' pairs and the other keyed pairs.
class ValueRecords {
  public:
    struct Keys {
        // The distinct key texts in code-unit order, and the index among
        // them of each key listed.
        std::vector<std::u16string> wanted;
        std::vector<std::ptrdiff_t> listedAt;
        // For each pair, the index of the key found there last (-1: none):
        // the rows of a book mostly hold their keys in one order.
        std::vector<std::ptrdiff_t> guess;
    };

    static Keys keysOf(const std::vector<std::u16string> &listed) {
        Keys keys;
        keys.wanted = listed;
        std::sort(keys.wanted.begin(), keys.wanted.end());
        keys.wanted.erase(std::unique(keys.wanted.begin(), keys.wanted.end()), keys.wanted.end());
        for (const std::u16string &key : listed)
            keys.listedAt.push_back(std::lower_bound(keys.wanted.begin(), keys.wanted.end(), key) -
                                    keys.wanted.begin());
        return keys;
    }

    const std::u16string &read(const std::vector<LONG> &fields, std::size_t field) const {
        const LONG at = fields[field];
        return at < 0 ? m_empty : storage[static_cast<std::size_t>(at)];
    }

    void write(const std::vector<LONG> &fields, std::size_t field, std::u16string_view text) {
        if (field < fields.size() && fields[field] >= 0)
            storage[static_cast<std::size_t>(fields[field])].assign(text);
    }

    void map(Keys &keys, const std::vector<LONG> &fields, std::vector<LONG> *result) {
        const std::size_t count = fields.size();
        m_pairOf.assign(keys.wanted.size(), -1);
        m_others.clear();
        m_free.clear();
        for (std::size_t i = 0; i < count; i += 2) {
            const std::u16string &key = read(fields, i);
            if (key.empty()) {
                m_free.push_back(static_cast<LONG>(i));
                continue;
            }
            const std::ptrdiff_t at = wantedAt(keys, i / 2, key);
            if (at >= 0 && m_pairOf[static_cast<std::size_t>(at)] < 0)
                m_pairOf[static_cast<std::size_t>(at)] = static_cast<LONG>(i);
            else
                m_others.push_back(static_cast<LONG>(i));
        }
        std::size_t nextFree = 0;
        for (std::size_t k = 0; k < keys.wanted.size() && nextFree < m_free.size(); ++k) {
            if (m_pairOf[k] >= 0)
                continue;
            const LONG pair = m_free[nextFree++];
            write(fields, static_cast<std::size_t>(pair), keys.wanted[k]);
            write(fields, static_cast<std::size_t>(pair) + 1, u"");
            m_pairOf[k] = pair;
        }
        // A position past the record has no definition: the result passes
        // it over.
        result->clear();
        const auto keep = [&](LONG position) {
            if (position < 0)
                result->push_back(-1);
            else if (static_cast<std::size_t>(position) < count)
                result->push_back(fields[static_cast<std::size_t>(position)]);
        };
        for (const std::ptrdiff_t at : keys.listedAt) {
            const LONG pair = m_pairOf[static_cast<std::size_t>(at)];
            keep(pair);
            keep(pair < 0 ? -1 : pair + 1);
        }
        for (const LONG pair : m_others) {
            keep(pair);
            keep(pair + 1);
        }
    }

    std::vector<std::u16string> storage;

  private:
    // The index of `key` among the wanted keys, -1 for none.
    static std::ptrdiff_t wantedAt(Keys &keys, std::size_t pair, const std::u16string &key) {
        if (pair >= keys.guess.size())
            keys.guess.resize(pair + 1, -1);
        const std::ptrdiff_t guess = keys.guess[pair];
        if (guess >= 0 && keys.wanted[static_cast<std::size_t>(guess)] == key)
            return guess;
        const auto it = std::lower_bound(keys.wanted.begin(), keys.wanted.end(), key);
        if (it == keys.wanted.end() || *it != key)
            return -1;
        return keys.guess[pair] = it - keys.wanted.begin();
    }

    const std::u16string m_empty;
    std::vector<LONG> m_pairOf, m_others, m_free;
};

// The new paths of resources: found in our own list without a BSTR or a
// key made per lookup, in any other list through its interface.
class Replacements {
  public:
    explicit Replacements(_VJPLReplacementResources *list)
        : m_list(list), m_own(dynamic_cast<VJPLReplacementResources *>(list)) {}

    // The new path the list gives the resource `name`, its "\" made "/";
    // `*found` false when it names none.
    HRESULT path(std::u16string_view name, std::u16string *path, bool *found) {
        *found = false;
        if (m_own) {
            const std::u16string *value = m_own->valueOf(name, &m_folded);
            if (!value)
                return S_OK;
            path->assign(*value);
        } else {
            ComPtr<_VJPLReplacementResource> entry;
            HRESULT hr = m_list->getNamedItem(Bstr(name), entry.put());
            if (FAILED(hr) || !entry)
                return hr;
            Bstr replaced;
            if (FAILED(hr = entry->get_value(replaced.put())))
                return hr;
            path->assign(replaced.view());
        }
        for (char16_t &c : *path)
            if (c == u'\\')
                c = u'/';
        *found = true;
        return S_OK;
    }

  private:
    _VJPLReplacementResources *m_list;
    const VJPLReplacementResources *m_own;
    std::u16string m_folded;
};

// The edits of the export on the record of one row, mapped by the type's
// keywords: new resource paths, hidden keywords emptied, then the pairs
// with a key in their order. The result goes to the written file.
class RowEdits {
  public:
    HRESULT replace(IKWBRecord *record, Replacements &replacements) const {
        if (!m_resources)
            return S_OK;
        ComPtr<IKWBRecord> mapped;
        HRESULT hr = m_resources->execute(record, mapped.put());
        if (FAILED(hr))
            return hr;
        for (LONG j = 0; j < m_resourceCount; ++j) {
            std::u16string value;
            if (FAILED(hr = fieldValue(mapped.get(), 2 * j + 1, &value)))
                return hr;
            std::u16string path;
            bool found = false;
            if (FAILED(hr = replacements.path(value, &path, &found)))
                return hr;
            if (!found)
                continue;
            if (FAILED(hr = setFieldValue(mapped.get(), 2 * j + 1, path)))
                return hr;
        }
        return S_OK;
    }

    HRESULT hide(IKWBRecord *record) const {
        for (LONG position : m_hidden) {
            HRESULT hr = setFieldValue(record, position - 1, u"");
            if (FAILED(hr) || FAILED(hr = setFieldValue(record, position, u"")))
                return hr;
        }
        return S_OK;
    }

    HRESULT normalise(IKWBRecord *record, ComPtr<IKWBRecord> *normalised) const {
        return m_normaliser->execute(record, normalised->put());
    }

    // hide on the values of a record, in field order; false, with the
    // values as they were, when a hidden position lies outside them.
    bool hideValues(std::vector<std::u16string> *values) const {
        const auto inside = [&](LONG position) {
            return position >= 1 && static_cast<std::size_t>(position) < values->size();
        };
        if (!std::all_of(m_hidden.begin(), m_hidden.end(), inside))
            return false;
        for (LONG position : m_hidden) {
            (*values)[static_cast<std::size_t>(position) - 1].clear();
            (*values)[static_cast<std::size_t>(position)].clear();
        }
        return true;
    }

    // The edits of one row given as the values the record that serves
    // every row takes: that record mapped by the keywords, its "path" set
    // to `pathValue` (RowMapping::map), then replace and hide, all on
    // values; `*hidden` gets the mapped record's values after hide.
    // `*edited` stays false, with nothing done, where a record might answer
    // otherwise: a value or a new resource path a record might not hold as
    // given, a position outside a record.
    HRESULT editValues(ValueRecords &model, const std::vector<std::u16string> &values,
                       std::size_t servingCount, LONG titlePosition, LONG pathPosition,
                       std::u16string_view pathValue, Replacements &replacements,
                       std::vector<std::u16string> *hidden, bool *edited) {
        *edited = false;
        if (!m_valueKeys || servingCount == 0 || !readsBackAsWritten(pathValue) ||
            !std::all_of(values.begin(), values.end(),
                         [](const std::u16string &value) { return readsBackAsWritten(value); }))
            return S_OK;
        model.storage.resize(servingCount);
        m_serving.resize(servingCount);
        for (std::size_t j = 0; j < servingCount; ++j) {
            model.storage[j].assign(j < values.size() ? std::u16string_view(values[j])
                                                      : std::u16string_view());
            m_serving[j] = static_cast<LONG>(j);
        }
        model.map(m_keywords, m_serving, &m_mapped);
        const auto inside = [&](LONG position) {
            return position >= 0 && static_cast<std::size_t>(position) < m_mapped.size();
        };
        if (!inside(titlePosition) || !inside(pathPosition))
            return S_OK;
        model.write(m_mapped, static_cast<std::size_t>(pathPosition), pathValue);
        if (m_resources) {
            model.map(m_resourceKeys, m_mapped, &m_resourced);
            for (LONG j = 0; j < m_resourceCount; ++j) {
                const auto field = static_cast<std::size_t>(2 * j + 1);
                if (field >= m_resourced.size())
                    return S_OK;
                bool found = false;
                HRESULT hr = replacements.path(model.read(m_resourced, field), &m_path, &found);
                if (FAILED(hr))
                    return hr;
                if (!found)
                    continue;
                if (!readsBackAsWritten(m_path))
                    return S_OK;
                model.write(m_resourced, field, m_path);
            }
        }
        for (LONG position : m_hidden) {
            if (!inside(position - 1) || !inside(position))
                return S_OK;
            model.write(m_mapped, static_cast<std::size_t>(position) - 1, u"");
            model.write(m_mapped, static_cast<std::size_t>(position), u"");
        }
        hidden->resize(m_mapped.size());
        for (std::size_t f = 0; f < m_mapped.size(); ++f)
            (*hidden)[f].assign(model.read(m_mapped, f));
        *edited = true;
        return S_OK;
    }

    // The values normalise gives for a record of `values`: each pair with
    // a key, in order (its key alone where the record ends after it).
    static void normaliseValues(const std::vector<std::u16string> &values,
                                std::vector<std::u16string> *normalised) {
        std::size_t kept = 0;
        const auto keep = [&](const std::u16string &value) {
            if (kept == normalised->size())
                normalised->emplace_back();
            (*normalised)[kept++].assign(value);
        };
        for (std::size_t i = 0; i < values.size(); i += 2) {
            if (values[i].empty())
                continue;
            keep(values[i]);
            if (i + 1 < values.size())
                keep(values[i + 1]);
        }
        normalised->resize(kept);
    }

    ComPtr<IKWBRecordMapper> m_resources;
    LONG m_resourceCount = 0;
    std::vector<LONG> m_hidden;
    // Mapping on no keys keeps the pairs that have a key, in their order,
    // and drops the emptied ones.
    ComPtr<IKWBRecordMapper> m_normaliser;
    // For editValues: the texts of the keywords and the resource keywords.
    bool m_valueKeys = false;
    ValueRecords::Keys m_keywords;
    ValueRecords::Keys m_resourceKeys;

  private:
    std::vector<LONG> m_serving, m_mapped, m_resourced;
    // A new resource path, kept for its room.
    std::u16string m_path;
};

} // namespace

HRESULT kivVJPlayList::exportBook(BSTR strRootFolder, BSTR strFileName, BSTR strTitle,
                                  IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                                  _VJPLCreationParameter *varParameter,
                                  _VJPLReplacementResources *varReplacementRerouces,
                                  VARIANT_BOOL *lpResult) {
    return exportBookFile(strRootFolder, strFileName, strTitle, varLibrary, varBook, varParameter,
                          varReplacementRerouces, lpResult, nullptr);
}

HRESULT kivVJPlayList::exportBookFile(BSTR strRootFolder, BSTR strFileName, BSTR strTitle,
                                      IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                                      _VJPLCreationParameter *varParameter,
                                      _VJPLReplacementResources *varReplacementRerouces,
                                      VARIANT_BOOL *lpResult, ComPtr<IKWBConnection> *written,
                                      kiv::shell::NameMatch match, bool rowsAsMarkup) {
    if (written)
        *written = nullptr;
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    const std::u16string prefix(Prefix);
    auto log = [&](std::u16string_view text) { m_logger.debug(prefix + std::u16string(text)); };
    auto refuse = [&](std::u16string_view text) {
        log(text);
        log(u"finish");
        return S_OK;
    };
    log(u"call");

    if (!varLibrary)
        return refuse(u"ライブラリのインスタンスがありません");
    if (!varBook)
        return refuse(u"ブックのインスタンスがありません");
    if (!varParameter)
        return refuse(u"パラメータのインスタンスがありません");
    if (!varReplacementRerouces)
        return refuse(u"リソース置換のインスタンスがありません");
    ComPtr<IDispatch> factoryObject;
    HRESULT hr = varLibrary->get_dataObjectFactory(factoryObject.put());
    if (FAILED(hr))
        return hr;
    const ComPtr<ITrove> factory = factoryObject.as<ITrove>();
    if (!factory)
        return refuse(u"データファクトリのインスタンスがありません");
    const std::optional<std::string> rootFolder = existingFolder(kiv::com::bstrView(strRootFolder));
    if (!rootFolder)
        return refuse(u"エクスポート用ルートフォルダが存在しません");
    // The name comes from the caller: it must name a file of the folder and
    // nothing else.
    const std::u16string givenName = textOf(strFileName);
    if (!givenName.empty() && !isBareFileName(givenName))
        return refuse(u"エクスポートファイル名 " + givenName + u" はファイル名ではありません");

    const std::u16string emptyResource =
        parameterText(varParameter, &_VJPLCreationParameter::get_EmptyResource);
    ComPtr<IKWBConnection> connection;
    bool ok = false;
    if (FAILED(hr = m_templates.load(factory.get(), emptyResource, &connection, &ok)))
        return hr;
    if (!ok)
        return refuse(emptyResource + u" が存在しません");
    log(u"終了 - 空のリストファイル読み込み");

    // The copy the export edits: the book's attributes in new records over
    // the empty book; its rows are copied one by one below, each edited
    // and written as it comes. A book of other chapters takes another way:
    // written to a temporary file and read again, rows and all.
    log(u"開始 - 一時プレイリストファイル保存");
    auto start = std::chrono::steady_clock::now();
    ComPtr<IPlayListBook> copy;
    ComPtr<IPlayListChapter> sourceRows;
    bool copied = false;
    if (FAILED(hr = copyDetachedBook(varBook, connection.get(), u"", varParameter, varLibrary,
                                     &copy, &copied, &sourceRows)))
        return hr;
    if (!copied) {
        const TemporaryFile temporary;
        if (!temporary.isOpen())
            return refuse(u"一時プレイリストファイルを作成できません");
        if (FAILED(hr = saveChapters(varBook, connection.get(), temporary.path(), &ok)))
            return hr;
        log(u"経過時間=" + elapsedText(start) + u" - 一時プレイリストファイル保存");
        if (!ok)
            return S_OK;
        log(u"終了 - 一時プレイリストファイル保存");

        log(u"開始 - 一時プレイリストファイル読み込み");
        const std::u16string temporaryPath = toUtf16(temporary.path());
        if (FAILED(hr = loadDetachedBook(temporaryPath, varParameter, varLibrary, &copy)))
            return hr;
        if (!copy)
            return refuse(u"一時プレイリストファイル" + temporaryPath +
                          u" の読み込みに失敗しました");
        log(u"開始 - 一時プレイリストファイル読み込み");
    } else {
        log(u"経過時間=" + elapsedText(start) + u" - 一時プレイリストファイル保存");
        if (!copy)
            return refuse(u"一時プレイリストの作成に失敗しました");
        log(u"終了 - 一時プレイリストファイル保存");
    }

    ComPtr<IPlayListChapter> attributes;
    if (FAILED(hr = namedChapter(varLibrary, copy.get(), u"attribute", &attributes)))
        return hr;
    std::u16string title = textOf(strTitle);
    if (title.empty() && FAILED(hr = tagName(copy.get(), &title)))
        return hr;
    if (FAILED(hr = setAttribute(copy.get(), attributes.get(), u"title", title)))
        return hr;
    const std::u16string extension =
        u"." + parameterText(varParameter, &_VJPLCreationParameter::get_Extention);
    const std::u16string fileName =
        givenName.empty() ? fileNameBase(title, extension) + extension : givenName;
    if (FAILED(hr = removeAttribute(attributes.get(), u"path")))
        return hr;
    ComPtr<IPlayListChapter> parameter;
    if (FAILED(hr = namedChapter(varLibrary, copy.get(), u"parameter", &parameter)))
        return hr;
    if (!parameter || !attributes)
        return missing(u"ブックのチャプターがそろっていません。");

    // The document the file is written from: the rows go into it as they
    // are edited, then the attributes.
    log(u"開始 - 空のリソースファイル読み込み");
    if (FAILED(hr = m_templates.load(factory.get(), emptyResource, &connection, &ok)))
        return hr;
    if (!ok)
        return refuse(u"空のリソースファイル" + emptyResource + u" の読み込みに失敗しました");
    log(u"終了 - 空のリソースファイル読み込み");
    ComPtr<IKWBSchemas> schemas;
    if (FAILED(hr = kiv::com::createInstance("Trove2.KWBSchemas", &schemas)))
        return hr;
    if (!schemas)
        return missing(u"スキーマの一覧を作成できません。");
    RecordValues io;
    if (FAILED(hr = io.open(factory.get())))
        return hr;
    ChapterWriter rowWriter;
    ChapterWriter attributeWriter;
    NormalisedRows normalisedRows;
    ComPtr<IKWBSchema> attributeSchema;
    for (auto [chapter, writer] :
         {std::pair{parameter.get(), &rowWriter}, std::pair{attributes.get(), &attributeWriter}}) {
        ComPtr<IKWBSchema> schema;
        ComPtr<IKWBSchema> added;
        if (FAILED(hr = chapterSchema(chapter, &schema)) ||
            FAILED(hr = writer->open(factory.get(), schema.get(), connection.get(), &io)) ||
            FAILED(hr = schemas->add(schema.get(), added.put())))
            return hr;
        if (writer == &attributeWriter)
            attributeSchema = schema;
        // A caller that keeps the document written gets the rows as
        // elements. For any other they are kept as markup for the save:
        // made as elements and dropped right after it, a big book's rows
        // would give the heap back in one piece, to be trimmed and faulted
        // in again at the next export.
        if (writer == &rowWriter && (written || rowsAsMarkup)) {
            normalisedRows.open(factory.get(), schema.get(), connection.get(), &io,
                                [&](ComPtr<IKWBConnection> *copy) {
                                    bool read = false;
                                    HRESULT hr =
                                        m_templates.load(factory.get(), emptyResource, copy, &read);
                                    if (SUCCEEDED(hr) && !read)
                                        *copy = nullptr;
                                    return hr;
                                });
            if (!written)
                normalisedRows.keepAsMarkup();
            rowWriter.writeNormalisedRows(&normalisedRows);
        }
    }

    RowEdits edits;
    Replacements replacements(varReplacementRerouces);
    const ComPtr<IKWBRecordMapKeys> resourceKeywords =
        parameterKeys(varParameter, &_VJPLCreationParameter::get_ResourceKeywords);
    if (resourceKeywords && FAILED(hr = resourceKeywords->get_count(&edits.m_resourceCount)))
        return hr;
    if (edits.m_resourceCount > 0) {
        if (FAILED(
                hr = factory->createRecordMapper(resourceKeywords.get(), edits.m_resources.put())))
            return hr;
        if (!edits.m_resources)
            return failure(E_POINTER, u"レコードマッパーを作成できません。", Source, errorInfoIid);
    }
    // The key texts the rows' values are edited by, which a record holds as
    // given; without them every row goes through the records.
    const auto plainTexts = [](const std::vector<std::u16string> &texts) {
        return std::all_of(texts.begin(), texts.end(),
                           [](const std::u16string &text) { return readsBackAsWritten(text); });
    };
    if (std::vector<std::u16string> listed, resources;
        SUCCEEDED(keywordTexts(
            parameterKeys(varParameter, &_VJPLCreationParameter::get_Keywords).get(), &listed)) &&
        (!edits.m_resources || SUCCEEDED(keywordTexts(resourceKeywords.get(), &resources))) &&
        plainTexts(listed) && plainTexts(resources)) {
        edits.m_keywords = ValueRecords::keysOf(listed);
        edits.m_resourceKeys = ValueRecords::keysOf(resources);
        edits.m_valueKeys = true;
    }
    KeywordPositions positions;
    std::vector<std::u16string> hidden;
    if (FAILED(hr = getKeywordPositions(
                   parameterKeys(varParameter, &_VJPLCreationParameter::get_Keywords).get(),
                   &positions)))
        return hr;
    if (const auto hiddenKeywords =
            parameterKeys(varParameter, &_VJPLCreationParameter::get_HiddenKeywords);
        hiddenKeywords && FAILED(hr = keywordTexts(hiddenKeywords.get(), &hidden)))
        return hr;
    for (const std::u16string &keyword : hidden) {
        const LONG position = positions.position(keyword);
        if (position == 0)
            return failure(E_INVALIDARG,
                           u"非公開キーワード " + keyword + u" がキーワードにありません。", Source,
                           errorInfoIid);
        edits.m_hidden.push_back(position);
    }
    ComPtr<IKWBRecordMapKeys> noKeys;
    if (FAILED(hr = kiv::com::createInstance(Trove2::ProgIdKWBRecordMapKeys, &noKeys)) ||
        FAILED(hr = factory->createRecordMapper(noKeys.get(), edits.m_normaliser.put())))
        return hr;
    if (!edits.m_normaliser)
        return failure(E_POINTER, u"レコードマッパーを作成できません。", Source, errorInfoIid);

    // Every row: edited, its first one kept for the log, written.
    log(u"開始 - リソースファイル処理");
    IKivLogger *logger = m_logger.logger();
    LONG rowCount = 0;
    std::vector<Bstr> firstHidden;
    std::vector<Bstr> firstNormalised;
    bool rowsWritten = true;
    std::vector<std::u16string> hiddenValues;
    std::vector<std::u16string> normalisedValues;
    const auto bstrs = [](const std::vector<std::u16string> &values, std::vector<Bstr> *texts) {
        texts->clear();
        for (const std::u16string &value : values)
            texts->emplace_back(value);
    };
    // The row whose values after hide are `hiddenValues`: normalised, its
    // first one kept for the log, written. `readBack`: every value is known
    // to come back from a file unchanged.
    auto writeHidden = [&](bool readBack) {
        RowEdits::normaliseValues(hiddenValues, &normalisedValues);
        if (rowCount++ == 0 && logger) {
            bstrs(hiddenValues, &firstHidden);
            bstrs(normalisedValues, &firstNormalised);
        }
        // A record the writer cannot make fails the save, not the edits.
        rowsWritten = rowsWritten && SUCCEEDED(rowWriter.add(normalisedValues, readBack));
        return normalisedRows.abandoned() ? E_ABORT : S_OK;
    };
    auto exportRow = [&](IKWBRecord *record) {
        HRESULT hr = edits.replace(record, replacements);
        if (FAILED(hr) || FAILED(hr = io.read(record, &hiddenValues)))
            return hr;
        // The keywords are hidden and the pairs without a key dropped on the
        // values read rather than in the record: it is the copy's own, which
        // nothing reads after them (the one that serves every row takes the
        // next row's values in every field).
        if (edits.hideValues(&hiddenValues))
            return writeHidden(false);
        // A hidden position outside the record: edited in it, as it says.
        ComPtr<IKWBRecord> normalised;
        if (FAILED(hr = edits.hide(record)) || FAILED(hr = edits.normalise(record, &normalised)))
            return hr;
        if (rowCount++ == 0 && logger) {
            recordValues(record, &firstHidden);
            if (normalised)
                recordValues(normalised.get(), &firstNormalised);
        }
        rowsWritten = rowsWritten && SUCCEEDED(rowWriter.add(normalised.get()));
        return normalisedRows.abandoned() ? E_ABORT : S_OK;
    };
    if (sourceRows) {
        RowMapping mapping;
        ComPtr<IKWBRecordSet> copyRecords;
        if (FAILED(hr = rowMapping(varLibrary, u"", varParameter, &mapping)) ||
            FAILED(hr = chapterRecordSet(parameter.get(), &copyRecords)))
            return hr;
        // One record of the copy serves every row in turn: the mapping and
        // the edits see only its values, and each row gives every field
        // its value, as a new record holding the row's would read.
        ComPtr<IKWBRecord> record;
        if (FAILED(hr = copyRecords->add(nullptr, record.put())))
            return hr;
        if (!record)
            return missing(u"行のレコードを作成できません。");
        // Its values are edited as values where the records would give the
        // same (ValueRecords); a row they might not hold as given goes
        // through the records.
        std::vector<std::u16string> servingValues;
        if (FAILED(hr = io.read(record.get(), &servingValues)))
            return hr;
        ComPtr<IPlayListRows> sourceList;
        LONG sourceCount = 0;
        if (FAILED(hr = chapterRows(sourceRows.get(), &sourceList)) ||
            FAILED(hr = sourceList->get_count(&sourceCount)))
            return hr;
        normalisedRows.expect(sourceCount);
        const std::size_t servingCount = servingValues.size();
        ValueRecords model;
        std::u16string tag;
        hr = copyRowValues(sourceRows.get(), io, [&](const std::vector<std::u16string> &values) {
            bool edited = false;
            HRESULT hr =
                edits.editValues(model, values, servingCount, mapping.title, mapping.path,
                                 mapping.pathValue.view(), replacements, &hiddenValues, &edited);
            if (FAILED(hr))
                return hr;
            // editValues edits only values that read back as written, and
            // puts in only texts that do.
            if (edited)
                return writeHidden(true);
            ComPtr<IKWBRecord> mapped;
            if (FAILED(hr = io.write(record.get(), values, true, false)) ||
                FAILED(hr = mapping.map(record.get(), &mapped, &tag)))
                return hr;
            return exportRow(mapped.get());
        });
    } else {
        ComPtr<IPlayListRows> rows;
        LONG count = 0;
        if (FAILED(hr = chapterRows(parameter.get(), &rows)) ||
            FAILED(hr = rows->get_count(&count)))
            return hr;
        for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
            ComPtr<IPlayListRow> row;
            ComPtr<IKWBRecord> record;
            if (SUCCEEDED(hr = rows->get_item(i, row.put())) &&
                SUCCEEDED(hr = rowRecord(row.get(), &record)))
                hr = exportRow(record.get());
        }
    }
    // A row that could not be kept as markup, or a parent of the rows that
    // did not stay: the book is written again, every row in the document.
    const auto writeAgainAsDocument = [&] {
        log(u"行をマークアップのまま保存できません - 文書に書き直します");
        return exportBookFile(strRootFolder, strFileName, strTitle, varLibrary, varBook,
                              varParameter, varReplacementRerouces, lpResult, written, match,
                              false);
    };
    if (normalisedRows.abandoned())
        return writeAgainAsDocument();
    if (FAILED(hr))
        return hr;
    log(u"終了 - リソースファイル処理");
    log(u"開始 - 非公開キーワード削除");
    log(u"終了 - 非公開キーワード削除");
    dumpRows(prefix + u"非公開キーワード削後 - ", rowCount, rowCount ? &firstHidden : nullptr,
             logger);
    dumpRows(prefix + u"正規化後 - ", rowCount, rowCount ? &firstNormalised : nullptr, logger);

    log(u"開始 - エクスポートファイルの保存");
    const kiv::shell::ConfinedPath target =
        kiv::shell::confine(*rootFolder, toUtf8(fileName), match);
    if (!target)
        return refuse(u"エクスポートファイル " + fileName + u" はフォルダの外を指しています");
    start = std::chrono::steady_clock::now();
    ComPtr<IKWBConnection> output;
    ok = rowsWritten && SUCCEEDED(writeAttributes(attributes.get(), &attributeWriter));
    rowWriter.close();
    attributeWriter.close();
    // Rows written without a record are as normalising leaves them: only
    // the attributes are normalised then.
    if (ok && rowWriter.onlyNormalisedRows()) {
        ComPtr<IKWBSchema> added;
        schemas = nullptr;
        ok = SUCCEEDED(kiv::com::createInstance("Trove2.KWBSchemas", &schemas)) && schemas &&
             SUCCEEDED(schemas->add(attributeSchema.get(), added.put()));
    }
    if (ok && normalisedRows.streaming() && rowWriter.onlyNormalisedRows()) {
        hr = normalisedRows.save(connection.get(), schemas.get(), target.path);
        if (hr == S_FALSE)
            return writeAgainAsDocument();
        ok = SUCCEEDED(hr);
    } else {
        ok = ok && SUCCEEDED(saveDocument(connection.get(), schemas.get(), target.path, &output));
    }
    log(u"経過時間=" + elapsedText(start) + u" - エクスポートファイルの保存");
    if (!ok)
        return refuse(u"エクスポートファイル" + toUtf16(target.path) + u" の保存に失敗しました");
    log(u"終了 - エクスポートファイルの保存");
    log(u"finish");
    // The empty book file was just read, so the rest of the document is as
    // a file gives it; with plain values the written copy is what reading
    // the new file would give.
    if (written && rowWriter.plain() && attributeWriter.plain())
        *written = std::move(output);
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

} // namespace kiv::vj

// Loading and saving: libxml2 parsing under the suite's safety rules, the
// whitespace rule, the XML declaration as a node, and serialisation.
#include "xmlio.h"

#include "kivshell/atomicfile.h"
#include "kivshell/durable.h"
#include "kivshell/filecopy.h"
#include "kivtext/text.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv::msxml {

void registerEncodingAliases() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // glibc's SHIFT_JIS maps 0x5C to the yen sign and lacks the NEC and
        // IBM extensions (①, 0x87 0x40); stored files mean code page 932.
        for (const char *alias :
             {"Shift_JIS", "Shift-JIS", "SJIS", "MS_Kanji", "x-sjis", "Windows-31J"})
            xmlAddEncodingAlias("CP932", alias);
    });
}

void prepareTree(xmlDocPtr tree) {
    // libxml2 writes non-ASCII attribute characters as references when the
    // tree has no encoding; the real output encoding is chosen at save time.
    if (!tree->encoding)
        tree->encoding = xmlStrdup(BAD_CAST "UTF-8");
}

void clearPrivate(xmlNodePtr root) {
    xmlNodePtr n = root;
    while (n) {
        n->_private = nullptr;
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                a->_private = nullptr;
                for (xmlNodePtr t = a->children; t; t = t->next)
                    t->_private = nullptr;
            }
        }
        if (n->type == XML_ATTRIBUTE_NODE) {
            for (xmlNodePtr t = n->children; t; t = t->next)
                t->_private = nullptr;
            if (n == root)
                break;
        }
        const bool descend =
            n->children && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
                            n->type == XML_DOCUMENT_NODE);
        if (descend) {
            n = n->children;
            continue;
        }
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            break;
        n = n->next;
    }
}

bool hasNamespaceDeclarations(xmlNodePtr root) {
    xmlNodePtr n = root;
    while (n) {
        if (n->type == XML_ELEMENT_NODE && n->nsDef)
            return true;
        const bool descend =
            n->children && (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE ||
                            n->type == XML_DOCUMENT_NODE);
        if (descend) {
            n = n->children;
            continue;
        }
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            break;
        n = n->next;
    }
    return false;
}

xmlDocPtr copyDocument(xmlDocPtr source, bool deep) {
    // The document type and its declarations are copied as libxml2 copies them.
    bool documentType = source->intSubset != nullptr;
    for (xmlNodePtr child = source->children; child && !documentType; child = child->next)
        documentType = child->type == XML_DTD_NODE;
    if (!deep || documentType)
        return xmlCopyDoc(source, deep ? 1 : 0);
    xmlDocPtr tree = xmlCopyDoc(source, 0);
    if (!tree)
        return nullptr;
    // Names go into a dictionary of the copy's own, as a parsed tree's do:
    // one string per name instead of one per node, and fewer places to visit.
    tree->dict = xmlDictCreate();
    if (!tree->dict) {
        xmlFreeDoc(tree);
        return nullptr;
    }
    // As in xmlCopyDoc; the xml namespace, which libxml2 does not copy, is
    // made again where the copy needs it.
    if (source->oldNs)
        tree->oldNs = xmlCopyNamespaceList(source->oldNs);
    for (xmlNodePtr child = source->children; child; child = child->next) {
        xmlNodePtr copy = xmlDocCopyNode(child, tree, 1);
        if (!copy) {
            xmlFreeDoc(tree);
            return nullptr;
        }
        copy->parent = reinterpret_cast<xmlNodePtr>(tree);
        copy->prev = tree->last;
        if (tree->last)
            tree->last->next = copy;
        else
            tree->children = copy;
        tree->last = copy;
    }
    return tree;
}

// ---- the XML declaration ----------------------------------------------------

std::string XmlDeclaration::data() const {
    std::string s = "version=\"" + (version.empty() ? std::string("1.0") : version) + "\"";
    if (!encoding.empty())
        s += " encoding=\"" + encoding + "\"";
    if (!standalone.empty())
        s += " standalone=\"" + standalone + "\"";
    return s;
}

namespace {

bool isBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Pseudo-attributes of a declaration's text ("version='1.0' encoding=...").
void readPseudoAttributes(std::string_view text, XmlDeclaration &decl) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlankChar(text[i]))
            ++i;
        std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && !isBlankChar(text[i]))
            ++i;
        std::string_view name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && (isBlankChar(text[i]) || text[i] == '='))
            ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
            return;
        const char quote = text[i++];
        std::size_t valueEnd = text.find(quote, i);
        if (valueEnd == std::string_view::npos)
            return;
        std::string value(text.substr(i, valueEnd - i));
        i = valueEnd + 1;
        if (name == "version")
            decl.version = value;
        else if (name == "encoding")
            decl.encoding = value;
        else if (name == "standalone")
            decl.standalone = value;
    }
}

} // namespace

XmlDeclaration scanDeclaration(std::string_view bytes) {
    XmlDeclaration decl;
    // The declaration is ASCII; in UTF-16 take every other byte.
    std::string ascii;
    std::size_t start = 0;
    int step = 1;
    if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
        start = 2;
        step = 2;
    } else if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFE &&
               (unsigned char)bytes[1] == 0xFF) {
        start = 3;
        step = 2;
    } else if (bytes.size() >= 4 && bytes[0] == '<' && bytes[1] == 0 && bytes[2] == '?' &&
               bytes[3] == 0) {
        step = 2;
    } else if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == '<' && bytes[2] == 0 &&
               bytes[3] == '?') {
        start = 1;
        step = 2;
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        start = 3;
    }
    for (std::size_t i = start; i < bytes.size() && ascii.size() < 512; i += step) {
        ascii += bytes[i];
        // Most documents have no declaration: they are told by their start.
        if (ascii.size() == 5 && ascii != "<?xml")
            return decl;
        if (ascii.size() >= 2 && ascii.compare(ascii.size() - 2, 2, "?>") == 0)
            break;
    }
    if (ascii.size() < 7 || ascii.compare(0, 5, "<?xml") != 0 || !isBlankChar(ascii[5]))
        return decl;
    std::size_t end = ascii.find("?>");
    if (end == std::string::npos)
        return decl;
    decl.present = true;
    readPseudoAttributes(std::string_view(ascii).substr(5, end - 5), decl);
    return decl;
}

std::string encodingOfDeclaration(std::string_view data) {
    XmlDeclaration decl;
    readPseudoAttributes(data, decl);
    return decl.encoding;
}

// ---- parsing ----------------------------------------------------------------

namespace {

constexpr LONG kParseFailed = LONG(0xC00CE500u);
// Element nesting allowed, as libxml2 allows without XML_PARSE_HUGE; files
// are read with that flag, so the bound is kept here for every parse.
constexpr std::size_t kMaxDepth = 256;

struct ParseState {
    bool dropBlanks = true;
    bool hasNamespaces = false;
    bool hasXmlSpace = false;
    // Open elements, and the elements among them whose xml:space attribute
    // set the rule in force below them (innermost last): most documents have
    // none, so an element costs a count.
    struct SpaceScope {
        std::size_t depth;
        bool preserve;
    };
    std::size_t depth = 0;
    std::vector<SpaceScope> spaceScopes;
    bool preserving() const { return !spaceScopes.empty() && spaceScopes.back().preserve; }
    bool refused = false;
    bool haveFatal = false;
    bool haveError = false;
    LoadOutcome *outcome = nullptr;
};

ParseState *stateOf(void *ctx) {
    return static_cast<ParseState *>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

long positionOf(xmlParserCtxtPtr ctxt) {
    if (!ctxt->input || !ctxt->input->cur || !ctxt->input->base)
        return 0;
    return long(ctxt->input->consumed + (ctxt->input->cur - ctxt->input->base));
}

void onError(void *ctx, xmlErrorPtr error) {
    ParseState *state = stateOf(ctx);
    if (!state || !error || state->refused || error->level < XML_ERR_ERROR)
        return;
    // libxml2 stops at a text longer than its limit with what it calls a
    // memory error of the plain error level, and keeps the tree it had
    // built; that stop is what the caller must hear about.
    const bool fatal = error->level == XML_ERR_FATAL || error->code == XML_ERR_NO_MEMORY;
    if (state->haveFatal || (state->haveError && !fatal))
        return;
    state->haveError = true;
    state->haveFatal = fatal;
    std::string reason = error->message ? error->message : "The document is not well-formed.";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    if (error->code == XML_ERR_NO_MEMORY && reason.find("huge") != std::string::npos)
        reason = "A text in the document is longer than the parser allows (" + reason + ").";
    state->outcome->reason = reason;
    state->outcome->line = error->line;
    state->outcome->linepos = error->int2;
    state->outcome->filepos = positionOf(static_cast<xmlParserCtxtPtr>(ctx));
}

// Entities are refused outright: no expansion bombs, no external entities.
void refuseEntities(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    ParseState *state = stateOf(ctx);
    if (!state->refused) {
        state->refused = true;
        state->outcome->reason = "Entity declarations are not allowed in a DOCTYPE.";
        state->outcome->line = ctxt->input ? ctxt->input->line : 0;
        state->outcome->linepos = ctxt->input ? ctxt->input->col : 0;
        state->outcome->filepos = positionOf(ctxt);
    }
    xmlStopParser(ctxt);
}

void onEntityDecl(void *ctx, const xmlChar *, int, const xmlChar *, const xmlChar *, xmlChar *) {
    refuseEntities(ctx);
}

void onUnparsedEntityDecl(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *,
                          const xmlChar *) {
    refuseEntities(ctx);
}

bool isXmlSpaceAttribute(xmlAttrPtr a) {
    return a->ns && a->ns->prefix && xmlStrEqual(a->ns->prefix, BAD_CAST "xml") &&
           xmlStrEqual(a->name, BAD_CAST "space");
}

bool spacePreserveOf(xmlNodePtr element, bool inherited) {
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (!isXmlSpaceAttribute(a))
            continue;
        xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        bool preserve = inherited;
        if (value && xmlStrEqual(value, BAD_CAST "preserve"))
            preserve = true;
        else if (value && xmlStrEqual(value, BAD_CAST "default"))
            preserve = false;
        xmlFree(value);
        return preserve;
    }
    return inherited;
}

// Whether a text is empty or XML white space only; most texts are told by
// their first character.
bool isBlankText(const xmlChar *text) {
    if (text)
        for (; *text; ++text)
            if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
                return false;
    return true;
}

// Whitespace-only text is dropped as soon as it is complete, that is when
// the next markup of its parent starts or the parent ends: a walk over the
// finished tree would cost a cache miss per node.
void dropBlankLastChild(xmlParserCtxtPtr ctxt) {
    ParseState *state = stateOf(ctxt);
    xmlNodePtr parent = ctxt->node;
    if (!parent || !state->dropBlanks || state->preserving())
        return;
    xmlNodePtr last = parent->last;
    if (last && last->type == XML_TEXT_NODE && isBlankText(last->content)) {
        xmlUnlinkNode(last);
        xmlFreeNode(last);
    }
}

void onStartElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                    int namespaceCount, const xmlChar **namespaces, int attributeCount,
                    int defaulted, const xmlChar **attributes) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    ParseState *state = stateOf(ctx);
    dropBlankLastChild(ctxt);
    if (state->depth >= kMaxDepth) {
        state->refused = true;
        state->outcome->reason =
            "The document nests elements deeper than " + std::to_string(kMaxDepth) + " levels.";
        state->outcome->line = ctxt->input ? ctxt->input->line : 0;
        state->outcome->linepos = ctxt->input ? ctxt->input->col : 0;
        state->outcome->filepos = positionOf(ctxt);
        xmlStopParser(ctxt);
        return;
    }
    if (namespaceCount > 0)
        state->hasNamespaces = true;
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                          defaulted, attributes);
    ++state->depth;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar **a = attributes + 5 * i;
        if (a[1] && xmlStrEqual(a[1], BAD_CAST "xml") && xmlStrEqual(a[0], BAD_CAST "space")) {
            state->hasXmlSpace = true;
            if (ctxt->node)
                state->spaceScopes.push_back(
                    {state->depth, spacePreserveOf(ctxt->node, state->preserving())});
            break;
        }
    }
}

void onEndElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri) {
    dropBlankLastChild(static_cast<xmlParserCtxtPtr>(ctx));
    ParseState *state = stateOf(ctx);
    if (state->depth > 0) {
        if (!state->spaceScopes.empty() && state->spaceScopes.back().depth == state->depth)
            state->spaceScopes.pop_back();
        --state->depth;
    }
    xmlSAX2EndElementNs(ctx, localname, prefix, uri);
}

void onComment(void *ctx, const xmlChar *value) {
    dropBlankLastChild(static_cast<xmlParserCtxtPtr>(ctx));
    xmlSAX2Comment(ctx, value);
}

void onProcessingInstruction(void *ctx, const xmlChar *target, const xmlChar *data) {
    dropBlankLastChild(static_cast<xmlParserCtxtPtr>(ctx));
    xmlSAX2ProcessingInstruction(ctx, target, data);
}

void onCdata(void *ctx, const xmlChar *value, int len) {
    dropBlankLastChild(static_cast<xmlParserCtxtPtr>(ctx));
    xmlSAX2CDataBlock(ctx, value, len);
}

// Swallows libxml2's generic error output for the length of one parse.
void silentGenericError(void *, const char *, ...) {}

struct ContextDeleter {
    void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using ContextPtr = std::unique_ptr<xmlParserCtxt, ContextDeleter>;

// Texts are parsed in a context the module keeps: making a context and its
// dictionary costs about as much as parsing a short request. The dictionary
// keeps every name and short text it met, so past this many entries the
// context is dropped.
constexpr std::size_t kMostKeptNames = 4096;

// The kept context for the length of one parse, or a context of its own
// while another parse has it.
class TextContext {
  public:
    TextContext() {
        {
            std::lock_guard lock(s_mutex);
            m_ctxt = std::move(s_kept);
        }
        if (!m_ctxt)
            m_ctxt.reset(xmlNewParserCtxt());
    }
    ~TextContext() {
        if (!m_ctxt || !m_ctxt->dict || std::size_t(xmlDictSize(m_ctxt->dict)) > kMostKeptNames)
            return;
        // The parsed text's copy goes now, not at the next parse.
        while (xmlParserInputPtr input = inputPop(m_ctxt.get()))
            xmlFreeInputStream(input);
        std::lock_guard lock(s_mutex);
        if (!s_kept)
            s_kept = std::move(m_ctxt);
    }
    TextContext(const TextContext &) = delete;
    TextContext &operator=(const TextContext &) = delete;

    xmlParserCtxtPtr get() const { return m_ctxt.get(); }

  private:
    static std::mutex s_mutex;
    static ContextPtr s_kept;
    ContextPtr m_ctxt;
};

std::mutex TextContext::s_mutex;
ContextPtr TextContext::s_kept;

// Whether UTF-8 text can be parsed from a buffer that is not read from.
// Not when libxml2 would take it for UTF-16 or UCS-4 by its first four bytes
// (it converts as it reads), nor when it is long enough for the parser's
// lookup limit, which spares only buffers read from memory.
bool readsWhole(std::string_view bytes) {
    return bytes.size() < XML_MAX_LOOKUP_LIMIT &&
           bytes.substr(0, 4).find('\0') == std::string_view::npos;
}

// Parses UTF-8 text in `ctxt` as xmlCtxtReadMemory does, but from a buffer
// that holds the whole text and is not read from: the parser otherwise asks
// it for more every few characters, and each asking grows it.
xmlDocPtr readWholeText(xmlParserCtxtPtr ctxt, std::string_view bytes, int flags) {
    xmlCtxtReset(ctxt);
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(bytes.data(), int(bytes.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer)
        return nullptr;
    buffer->readcallback = nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    if (inputPush(ctxt, input) < 0)
        return nullptr;
    xmlCtxtUseOptions(ctxt, flags);
    xmlParseDocument(ctxt);
    xmlDocPtr tree = std::exchange(ctxt->myDoc, nullptr);
    if (tree && !ctxt->wellFormed) {
        xmlFreeDoc(tree);
        tree = nullptr;
    }
    return tree;
}

} // namespace

xmlDocPtr parseDocument(std::string_view bytes, const ParseOptions &options, LoadOutcome &outcome,
                        TreeFeatures *features) {
    registerEncodingAliases();
    outcome = LoadOutcome{};
    outcome.url = options.url;
    if (features)
        *features = TreeFeatures{};
    if (bytes.size() > std::size_t(INT_MAX)) {
        outcome.errorCode = kParseFailed;
        outcome.reason = "The document is too large.";
        return nullptr;
    }
    std::optional<TextContext> textContext;
    ContextPtr fileContext;
    if (options.fromText)
        textContext.emplace();
    else
        fileContext.reset(xmlNewParserCtxt());
    xmlParserCtxtPtr ctxt = textContext ? textContext->get() : fileContext.get();
    if (!ctxt) {
        outcome.errorCode = E_OUTOFMEMORY;
        outcome.reason = "Out of memory.";
        return nullptr;
    }
    ParseState state;
    state.outcome = &outcome;
    ctxt->_private = &state;
    ctxt->sax->serror = onError;
    ctxt->sax->entityDecl = onEntityDecl;
    ctxt->sax->unparsedEntityDecl = onUnparsedEntityDecl;
    ctxt->sax->startElementNs = onStartElement;
    ctxt->sax->endElementNs = onEndElement;
    ctxt->sax->comment = onComment;
    ctxt->sax->processingInstruction = onProcessingInstruction;
    ctxt->sax->cdataBlock = onCdata;
    state.dropBlanks = !options.preserveWhiteSpace;
    // No DTD loading, no entity substitution, no network. Text from callers
    // keeps libxml2's size limits; files may hold texts past them (the suite
    // saves what callers set, and must read it back whole), and their depth
    // stays bounded by the check above.
    int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (!options.fromText)
        flags |= XML_PARSE_HUGE;
    if (options.fromText)
        flags |= XML_PARSE_IGNORE_ENC;
    // The kept context's dictionary serves every text parsed after, on any
    // thread, and libxml2 adds to a document's dictionary unlocked when
    // nodes are made in it: a tree from the kept context must not share it.
    if (textContext)
        flags |= XML_PARSE_NODICT;
    // Encoding errors are raised without the parser context and would go to
    // stderr for every bad request from the network; the parse error object
    // already carries what the caller needs.
    xmlGenericErrorFunc previousHandler = xmlGenericError;
    void *previousContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, silentGenericError);
    xmlDocPtr tree =
        options.fromText && readsWhole(bytes)
            ? readWholeText(ctxt, bytes, flags)
            : xmlCtxtReadMemory(ctxt, bytes.data(), int(bytes.size()), nullptr, nullptr, flags);
    xmlSetGenericErrorFunc(previousContext, previousHandler);
    // A parser that stopped early (a limit reached, memory short) may still
    // hand back the tree it had built: anything not read whole is a failure.
    const bool wellFormed =
        ctxt->wellFormed && !state.refused && !state.haveFatal && !ctxt->disableSAX;
    ctxt->_private = nullptr;
    if (!tree || !wellFormed) {
        if (tree)
            xmlFreeDoc(tree);
        outcome.errorCode = kParseFailed;
        if (outcome.reason.empty())
            outcome.reason = "The document is not well-formed.";
        return nullptr;
    }
    if (!xmlDocGetRootElement(tree)) {
        xmlFreeDoc(tree);
        outcome.errorCode = kParseFailed;
        outcome.reason = "The document has no root element.";
        return nullptr;
    }
    XmlDeclaration decl = scanDeclaration(bytes);
    if (decl.present) {
        xmlNodePtr pi = xmlNewDocPI(tree, BAD_CAST "xml", BAD_CAST decl.data().c_str());
        if (pi) {
            if (tree->children)
                xmlAddPrevSibling(tree->children, pi);
            else
                xmlAddChild(reinterpret_cast<xmlNodePtr>(tree), pi);
        }
    }
    prepareTree(tree);
    if (features)
        *features = TreeFeatures{state.hasNamespaces, state.hasXmlSpace};
    outcome.ok = true;
    outcome.errorCode = 0;
    outcome.reason.clear();
    return tree;
}

// ---- serialisation ----------------------------------------------------------

namespace {

void dumpNode(xmlOutputBufferPtr out, xmlNodePtr node) {
    if (node->type == XML_ATTRIBUTE_NODE) {
        // libxml2 writes an attribute with a leading blank; ours has none.
        xmlOutputBufferPtr tmp = xmlAllocOutputBuffer(nullptr);
        if (!tmp)
            return;
        xmlNodeDumpOutput(tmp, node->doc, node, 0, 0, "UTF-8");
        xmlOutputBufferFlush(tmp);
        const xmlChar *content = xmlOutputBufferGetContent(tmp);
        std::size_t size = xmlOutputBufferGetSize(tmp);
        std::size_t skip = size > 0 && content[0] == ' ' ? 1 : 0;
        xmlOutputBufferWrite(out, int(size - skip), reinterpret_cast<const char *>(content + skip));
        xmlOutputBufferClose(tmp);
        return;
    }
    // Any encoding name keeps libxml2 from writing every non-ASCII character
    // as a reference; the output buffer's encoder does the real conversion.
    xmlNodeDumpOutput(out, node->doc, node, 0, 0, "UTF-8");
}

} // namespace

void writeMarkup(xmlOutputBufferPtr out, xmlNodePtr node) {
    switch (node->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        for (xmlNodePtr child = node->children; child; child = child->next) {
            dumpNode(out, child);
            xmlOutputBufferWrite(out, 2, "\r\n");
        }
        break;
    case XML_DOCUMENT_FRAG_NODE:
        for (xmlNodePtr child = node->children; child; child = child->next)
            dumpNode(out, child);
        break;
    default:
        dumpNode(out, node);
        break;
    }
}

namespace {

// Bytes libxml2 writes as they stand, in texts and attribute values alike.
bool isPlain(const xmlChar *text) {
    if (text)
        for (; *text; ++text)
            if (*text < 0x20 || *text > 0x7E || *text == '<' || *text == '>' || *text == '&' ||
                *text == '"')
                return false;
    return true;
}

// Appends the markup of an element whose names, attribute values and texts
// are plain, without namespaces, comments or other nodes, as libxml2 writes
// it; false for any other element (`out` then holds part of it). A request's
// payload is such an element, and the general writer costs a buffer and a
// pass per node.
bool appendPlainElement(std::string &out, xmlNodePtr element) {
    if (element->type != XML_ELEMENT_NODE || element->ns || element->nsDef ||
        !isPlain(element->name))
        return false;
    out += '<';
    out += xmlText(element->name);
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        if (a->ns || !isPlain(a->name))
            return false;
        out += ' ';
        out += xmlText(a->name);
        out += "=\"";
        for (xmlNodePtr t = a->children; t; t = t->next) {
            if (t->type != XML_TEXT_NODE || !isPlain(t->content))
                return false;
            out += xmlText(t->content);
        }
        out += '"';
    }
    if (!element->children) {
        out += "/>";
        return true;
    }
    out += '>';
    for (xmlNodePtr child = element->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            if (child->name == xmlStringTextNoenc || !isPlain(child->content))
                return false;
            out += xmlText(child->content);
        } else if (!appendPlainElement(out, child)) {
            return false;
        }
    }
    out += "</";
    out += xmlText(element->name);
    out += '>';
    return true;
}

} // namespace

std::string Document::markup(xmlNodePtr node) {
    if (!xmlSaveNoEmptyTags) {
        std::string plain;
        if (appendPlainElement(plain, node))
            return plain;
    }
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    if (!out)
        return {};
    writeMarkup(out, node);
    xmlOutputBufferFlush(out);
    std::string result(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)),
                       xmlOutputBufferGetSize(out));
    xmlOutputBufferClose(out);
    return result;
}

// ---- files ------------------------------------------------------------------

namespace {

// Stored paths may use either separator.
std::string filePath(std::string_view text) {
    std::string path(text);
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

HRESULT pathArgument(const VARIANT &v, std::string *path) {
    const VARIANT *p = &v;
    while (p->vt == (VT_BYREF | VT_VARIANT))
        p = p->pvarVal;
    if (p->vt == VT_BSTR)
        *path = filePath(utf8Of(p->bstrVal));
    else if (p->vt == (VT_BYREF | VT_BSTR) && p->pbstrVal)
        *path = filePath(utf8Of(*p->pbstrVal));
    else
        return E_INVALIDARG;
    return path->empty() ? E_INVALIDARG : S_OK;
}

// The scheme of a URL as PathIsURL sees one (a letter, then letters, digits,
// "+", "-" or ".", at least two characters, then ":"), or "" for a path: a
// drive letter ("C:") is one character.
std::string_view urlScheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return {};
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return text.substr(0, colon);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What load reads: a path as it is given (already in "/" form), or the
// local file a "file:" URL names ("file:///p", "file://localhost/p",
// "file:/p", percent escapes decoded). Any other URL, and a file URL naming
// another host, is refused with the reason: loading never touches the
// network.
bool loadSourcePath(const std::string &text, std::string *path, std::string *reason) {
    const std::string_view scheme = urlScheme(text);
    if (scheme.empty()) {
        *path = text;
        return true;
    }
    if (!kiv::text::equalsIgnoreAsciiCase(scheme, "file")) {
        *reason = "Only local files are loaded; a URL of the scheme \"" + std::string(scheme) +
                  "\" is refused.";
        return false;
    }
    std::string_view rest = std::string_view(text).substr(scheme.size() + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !kiv::text::equalsIgnoreAsciiCase(host, "localhost")) {
            *reason = "The file URL names another host; only local files are loaded.";
            return false;
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigit(rest[i + 1]) >= 0 &&
            hexDigit(rest[i + 2]) >= 0) {
            decoded.push_back(char(hexDigit(rest[i + 1]) * 16 + hexDigit(rest[i + 2])));
            i += 2;
        } else {
            decoded.push_back(rest[i]);
        }
    }
    if (!decoded.starts_with('/') || decoded.find('\0') != std::string::npos) {
        *reason = "The file URL does not name a local file.";
        return false;
    }
    *path = filePath(decoded);
    return true;
}

HRESULT hresultOfErrno(int error, bool forWriting) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return forWriting ? HRESULT_FROM_WIN32(3) : HRESULT_FROM_WIN32(2);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return E_ACCESSDENIED;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

HRESULT readFile(const std::string &path, std::string *bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return hresultOfErrno(errno, false);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return E_ACCESSDENIED;
    }
    // The parser takes at most INT_MAX bytes: a larger file is refused
    // before it fills memory.
    if (st.st_size > off_t(INT_MAX)) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    bytes->resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
        ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    bytes->resize(done);
    return S_OK;
}

// A file written beside its destination and renamed into place, so a failed
// save never leaves a half-written file. Output is buffered in large blocks.
class ReplacingFile {
  public:
    ~ReplacingFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_temp.c_str());
        }
    }

    HRESULT open(const std::string &path) {
        static std::atomic<unsigned> counter{0};
        m_path = path;
        struct stat existing {};
        const bool exists = ::stat(path.c_str(), &existing) == 0;
        if (exists && (S_ISDIR(existing.st_mode) || ::access(path.c_str(), W_OK) != 0))
            return E_ACCESSDENIED;
        // The temporary name is short and fixed in form, so a destination
        // whose own name is near the file system's limit can still be saved.
        const std::size_t slash = path.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            // Named as every save of the suite names its temporary files, so
            // that one a kill left behind is known as such.
            m_temp = kiv::shell::documentSaveTemporaryPath(folder, counter++);
            m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST)
                return hresultOfErrno(errno, true);
        }
        if (m_fd < 0)
            return E_FAIL;
        if (exists)
            ::fchmod(m_fd, existing.st_mode & 07777);
        m_buffer.reserve(kBlock);
        return S_OK;
    }

    // libxml2 output callback.
    static int write(void *context, const char *data, int len) {
        auto *self = static_cast<ReplacingFile *>(context);
        self->m_buffer.append(data, std::size_t(len));
        if (self->m_buffer.size() >= kBlock && !self->flush())
            return -1;
        return len;
    }

    HRESULT commit() {
        if (!flush())
            return failure();
        // On disk before it takes the target's place; in a batch of saves,
        // a new file's flush is left to the batch.
        m_error = kiv::shell::finishSave(std::exchange(m_fd, -1), m_temp, m_path);
        return m_error ? failure() : S_OK;
    }

    bool failed() const { return m_error != 0; }
    HRESULT failure() const {
        return m_error == ENOSPC ? HRESULT_FROM_WIN32(112) : hresultOfErrno(m_error, true);
    }

  private:
    static constexpr std::size_t kBlock = 1 << 20;

    bool flush() {
        std::size_t done = 0;
        while (!m_error && done < m_buffer.size()) {
            ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                m_error = n < 0 ? errno : EIO;
            else
                done += std::size_t(n);
        }
        // A large file goes to the disk while the rest is made, so that the
        // flush before its rename waits for the last block only.
        if (!m_error && done >= kBlock)
            kiv::shell::startWriteback(m_fd);
        m_buffer.clear();
        return !m_error;
    }

    std::string m_path;
    std::string m_temp;
    std::string m_buffer;
    int m_fd = -1;
    int m_error = 0;
};

bool isUtf8Name(std::string_view name) {
    return kiv::text::equalsIgnoreAsciiCase(name, "UTF-8") ||
           kiv::text::equalsIgnoreAsciiCase(name, "UTF8");
}

// A reader finds a file's encoding from its first bytes: "<?xml" in ASCII,
// UTF-16, UCS-4 or EBCDIC, or a byte order mark. An encoding that writes
// even the declaration differently (UTF-7 turns "<" into "+ADw-") would
// give a file that nothing can read again, so it is not written.
bool readableWhenWritten(const std::string &encoding) {
    xmlCharEncodingHandlerPtr probe = xmlFindCharEncodingHandler(encoding.c_str());
    if (!probe)
        return false;
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(probe);
    if (!out) {
        xmlCharEncCloseFunc(probe);
        return false;
    }
    xmlOutputBufferWriteString(out, "<?xml version=\"1.0\"?><a/>");
    xmlOutputBufferFlush(out);
    bool readable = false;
    if (out->conv) {
        const xmlChar *bytes = xmlBufContent(out->conv);
        std::size_t size = xmlBufUse(out->conv);
        readable = size >= 4 && xmlDetectCharEncoding(bytes, int(size)) != XML_CHAR_ENCODING_NONE;
    }
    xmlOutputBufferClose(out);
    return readable;
}

} // namespace

HRESULT Document::load(VARIANT source, VARIANT_BOOL *isSuccessful) {
    if (isSuccessful)
        *isSuccessful = VARIANT_FALSE;
    std::string given;
    HRESULT hr = pathArgument(source, &given);
    if (FAILED(hr))
        return hr;
    std::string path;
    std::string refusal;
    if (!loadSourcePath(given, &path, &refusal)) {
        LoadOutcome outcome;
        outcome.url = given;
        outcome.errorCode = E_ACCESSDENIED;
        outcome.reason = refusal;
        return finishLoad(nullptr, std::move(outcome), isSuccessful);
    }
    std::string bytes;
    hr = readFile(path, &bytes);
    if (FAILED(hr)) {
        LoadOutcome outcome;
        outcome.url = path;
        outcome.errorCode = hr;
        outcome.reason = hr == E_ACCESSDENIED  ? "Access to the file was denied."
                         : hr == E_OUTOFMEMORY ? "The document is too large."
                                               : "The system cannot locate the object specified.";
        return finishLoad(nullptr, std::move(outcome), isSuccessful);
    }
    LoadOutcome outcome;
    TreeFeatures features;
    xmlDocPtr tree = parseDocument(bytes, {false, m_preserveWhiteSpace, path}, outcome, &features);
    noteFeatures(features);
    return finishLoad(tree, std::move(outcome), isSuccessful);
}

HRESULT Document::loadXML(BSTR xml, VARIANT_BOOL *isSuccessful) {
    if (isSuccessful)
        *isSuccessful = VARIANT_FALSE;
    std::string text = utf8Of(xml);
    LoadOutcome outcome;
    TreeFeatures features;
    xmlDocPtr tree = parseDocument(text, {true, m_preserveWhiteSpace, {}}, outcome, &features);
    noteFeatures(features);
    return finishLoad(tree, std::move(outcome), isSuccessful);
}

HRESULT Document::save(VARIANT destination) {
    std::string path;
    HRESULT hr = pathArgument(destination, &path);
    return FAILED(hr) ? hr : saveFile(path, nullptr, nullptr);
}

namespace {

// The document's markup in UTF-8 as save writes it, split where an empty
// `element` holds its children: a comment of a token no document holds
// stands in for them while the markup is made.
bool splitAround(xmlDocPtr tree, xmlNodePtr element, std::string *before, std::string *after) {
    std::random_device random;
    char token[64];
    std::snprintf(token, sizeof token, "kiv-content-%08x%08x%08x%08x", random(), random(), random(),
                  random());
    xmlNodePtr stand = xmlNewDocComment(tree, BAD_CAST token);
    if (!stand || !xmlAddChild(element, stand)) {
        xmlFreeNode(stand);
        return false;
    }
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    if (out) {
        writeMarkup(out, reinterpret_cast<xmlNodePtr>(tree));
        xmlOutputBufferFlush(out);
    }
    xmlUnlinkNode(stand);
    xmlFreeNode(stand);
    if (!out)
        return false;
    const std::string_view markup(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)),
                                  xmlOutputBufferGetSize(out));
    const std::string comment = std::string("<!--") + token + "-->";
    const std::size_t at = markup.find(comment);
    const bool found = !out->error && at != std::string_view::npos;
    if (found) {
        before->assign(markup.substr(0, at));
        after->assign(markup.substr(at + comment.size()));
    }
    xmlOutputBufferClose(out);
    return found;
}

} // namespace

HRESULT
Document::saveFile(const std::string &path, xmlNodePtr spliced,
                   const std::function<HRESULT(const IDocumentNodes::MarkupWriter &)> *content) {
    std::string encoding;
    xmlNodePtr first = m_xdoc->children;
    if (first && first->type == XML_PI_NODE && xmlStrEqual(first->name, BAD_CAST "xml"))
        encoding = encodingOfDeclaration(xmlText(first->content));
    // The markup around the spliced content is made before anything is
    // written: the content's writer may be called at any time after.
    std::string before, after;
    if (spliced && (spliced->type != XML_ELEMENT_NODE || spliced->doc != m_xdoc ||
                    spliced->children || !splitAround(m_xdoc, spliced, &before, &after)))
        return E_INVALIDARG;
    xmlCharEncodingHandlerPtr encoder = nullptr;
    if (!encoding.empty() && !isUtf8Name(encoding)) {
        encoder = xmlFindCharEncodingHandler(encoding.c_str());
        if (!encoder)
            return failWith(E_FAIL, "The encoding named in the XML declaration is not supported.");
        if (!readableWhenWritten(encoding)) {
            xmlCharEncCloseFunc(encoder);
            return failWith(E_FAIL, "The encoding named in the XML declaration cannot be read "
                                    "back from a file.");
        }
    }
    ReplacingFile file;
    HRESULT hr = file.open(path);
    if (FAILED(hr)) {
        if (encoder)
            xmlCharEncCloseFunc(encoder);
        return failWith(hr, hr == E_ACCESSDENIED ? "Access to the file was denied."
                                                 : "The file could not be created.");
    }
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(ReplacingFile::write, nullptr, &file, encoder);
    if (!out) {
        if (encoder)
            xmlCharEncCloseFunc(encoder);
        return E_OUTOFMEMORY;
    }
    HRESULT given = S_OK;
    if (!spliced) {
        writeMarkup(out, reinterpret_cast<xmlNodePtr>(m_xdoc));
    } else {
        const auto write = [out](std::string_view utf8) {
            while (!utf8.empty() && !out->error) {
                const std::size_t part = std::min<std::size_t>(utf8.size(), INT_MAX / 2);
                if (xmlOutputBufferWrite(out, int(part), utf8.data()) < 0)
                    return false;
                utf8.remove_prefix(part);
            }
            return !out->error;
        };
        write(before);
        given = (*content)(write);
        write(after);
    }
    // On failure the temporary file goes away with `file`; the destination is untouched.
    if (xmlOutputBufferClose(out) < 0)
        return failWith(file.failed() ? file.failure() : E_FAIL,
                        "The document could not be written.");
    if (FAILED(given))
        return given;
    hr = file.commit();
    if (FAILED(hr))
        return failWith(hr, "The file could not be written.");
    return S_OK;
}

HRESULT
Document::NodesView::saveWithContent(BSTR destination, DOMNodeHandle element,
                                     const std::function<HRESULT(const MarkupWriter &)> &content) {
    if (!element || !content)
        return E_INVALIDARG;
    VARIANT given{};
    given.vt = VT_BSTR;
    given.bstrVal = destination;
    std::string path;
    HRESULT hr = pathArgument(given, &path);
    return FAILED(hr) ? hr : m_document.saveFile(path, xml(element), &content);
}

} // namespace kiv::msxml

/*
 * Stores a tree of keys and values as an XML file and gives readers a cached, read-only copy of
 * it. Readers such as readString go through snapshot, which parses the file again only when its
 * stamp or path has changed. Writers go through update, which takes a lock file, reads the file
 * afresh, lets the callback change that private tree, and swaps the new text in by rename; the
 * next snapshot notices the new file. Key paths are separated by backslashes, and key and value
 * names compare without regard to ASCII case.
 */
#include "kivcom/registry.h"
#include "kivshell/filestamp.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kivtext/text.h"

namespace kiv::com::registry {

namespace {

// Empty parts are dropped, so "\A\\B\" gives A and B just as "A\B" does, and an empty path gives
// no parts. The views point into path and must not outlive it.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

// ---- Key ------------------------------------------------------------------------

const Key *Key::find(std::string_view path) const {
    return const_cast<Key *>(this)->find(path);
}

Key *Key::find(std::string_view path) {
    Key *k = this;
    for (std::string_view part : splitPath(path)) {
        Key *next = nullptr;
        for (auto &c : k->m_subKeys)
            if (kiv::text::equalsIgnoreAsciiCase(c->m_name, part)) {
                next = c.get();
                break;
            }
        if (!next)
            return nullptr;
        k = next;
    }
    return k;
}

// Existing keys are reused in whatever case they were first written. Subkeys are held by
// unique_ptr, so pointers returned earlier stay valid when the list grows.
Key *Key::create(std::string_view path) {
    Key *k = this;
    for (std::string_view part : splitPath(path)) {
        Key *next = nullptr;
        for (auto &c : k->m_subKeys)
            if (kiv::text::equalsIgnoreAsciiCase(c->m_name, part)) {
                next = c.get();
                break;
            }
        if (!next) {
            k->m_subKeys.push_back(std::make_unique<Key>(std::string(part)));
            next = k->m_subKeys.back().get();
        }
        k = next;
    }
    return k;
}

bool Key::remove(std::string_view path) {
    auto parts = splitPath(path);
    if (parts.empty())
        return false;
    Key *parent = this;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = parent->find(parts[i]);
        if (!parent)
            return false;
    }
    auto &subs = parent->m_subKeys;
    for (auto it = subs.begin(); it != subs.end(); ++it)
        if (kiv::text::equalsIgnoreAsciiCase((*it)->m_name, parts.back())) {
            // Erasing drops the whole subtree, and with it each key that earlier pointers into it
            // refer to.
            subs.erase(it);
            return true;
        }
    return false;
}

const Value *Key::value(std::string_view name) const {
    for (const Value &v : m_values)
        if (kiv::text::equalsIgnoreAsciiCase(v.name, name))
            return &v;
    return nullptr;
}

// A value of the same name is replaced whatever its type was, and keeps the spelling of its first
// write. The number of a former dword stays in its field, so readers must look at the type first.
void Key::setString(std::string_view name, std::string_view text) {
    for (Value &v : m_values)
        if (kiv::text::equalsIgnoreAsciiCase(v.name, name)) {
            v.type = Value::Type::String;
            v.text = std::string(text);
            return;
        }
    m_values.push_back(Value{std::string(name), Value::Type::String, std::string(text), 0});
}

void Key::setDword(std::string_view name, std::uint32_t d) {
    for (Value &v : m_values)
        if (kiv::text::equalsIgnoreAsciiCase(v.name, name)) {
            v.type = Value::Type::Dword;
            v.dword = d;
            v.text.clear();
            return;
        }
    m_values.push_back(Value{std::string(name), Value::Type::Dword, {}, d});
}

bool Key::removeValue(std::string_view name) {
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        if (kiv::text::equalsIgnoreAsciiCase(it->name, name)) {
            m_values.erase(it);
            return true;
        }
    return false;
}

// ---- file format --------------------------------------------------------------

namespace {

// XML 1.0 cannot carry every string a key may hold: control characters have
// no form at all, and bytes that are not UTF-8 would make the whole file
// unreadable. Such names and texts are stored as hex digits of their bytes.
bool fitsXml(std::string_view s) {
    if (!kiv::text::isValidUtf8(s))
        return false;
    // The mask below folds two characters into one test: U+FFFE is EF BF BE and U+FFFF is EF BF
    // BF, and clearing the low bit of the last byte gives BE for each.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        // U+FFFE and U+FFFF are not XML characters either.
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

std::string toHex(std::string_view s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 2);
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decoding stops at the first pair that is not hex and drops an odd last digit: "41014" gives the
// two bytes 41 01.
std::string fromHex(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out += char(hi * 16 + lo);
    }
    return out;
}

// Line breaks and tabs are written as character references because an XML parser turns a raw tab
// or line feed in an attribute into a space, and a raw carriage return into a line feed. A name or
// text would then come back changed.
void escapeInto(std::string &out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
}

// ` name="..."`, or ` name-hex="..."` for a name XML cannot hold.
void nameAttribute(std::string &out, std::string_view name) {
    if (fitsXml(name)) {
        out += " name=\"";
        escapeInto(out, name);
    } else {
        out += " name-hex=\"" + toHex(name);
    }
    out += '"';
}

void writeKey(std::string &out, const Key &k, int depth) {
    std::string indent(std::size_t(depth) * 2, ' ');
    out += indent + "<key";
    nameAttribute(out, k.name());
    out += ">\n";
    for (const Value &v : k.values()) {
        out += indent + "  <value";
        nameAttribute(out, v.name);
        if (v.type == Value::Type::Dword) {
            out += " type=\"dword\">" + std::to_string(v.dword);
        } else if (fitsXml(v.text)) {
            out += '>';
            escapeInto(out, v.text);
        } else {
            out += " encoding=\"hex\">" + toHex(v.text);
        }
        out += "</value>\n";
    }
    for (const auto &c : k.subKeys())
        writeKey(out, *c, depth + 1);
    out += indent + "</key>\n";
}

std::string serialise(const Key &root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry>\n";
    // The root has no element with a name of its own: only its subkeys are written, so a value
    // that is to be kept belongs in a key below it.
    for (const auto &c : root.subKeys())
        writeKey(out, *c, 1);
    out += "</registry>\n";
    return out;
}

std::optional<std::string> attr(xmlNode *n, const char *name) {
    xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
    if (!v)
        return std::nullopt;
    std::string s = reinterpret_cast<const char *>(v);
    xmlFree(v);
    return s;
}

std::string nameOf(xmlNode *n) {
    if (auto hex = attr(n, "name-hex"))
        return fromHex(*hex);
    return attr(n, "name").value_or("");
}

void readKey(xmlNode *node, Key &into) {
    for (xmlNode *c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (!std::strcmp(reinterpret_cast<const char *>(c->name), "key")) {
            // The name goes through create and so counts as a path: two key elements of one name
            // merge, and one without a name adds its contents to the parent.
            readKey(c, *into.create(nameOf(c)));
        } else if (!std::strcmp(reinterpret_cast<const char *>(c->name), "value")) {
            xmlChar *content = xmlNodeGetContent(c);
            std::string text = content ? reinterpret_cast<const char *>(content) : "";
            xmlFree(content);
            if (attr(c, "type") == "dword")
                into.setDword(nameOf(c), std::uint32_t(std::strtoul(text.c_str(), nullptr, 10)));
            else if (attr(c, "encoding") == "hex")
                into.setString(nameOf(c), fromHex(text));
            else
                into.setString(nameOf(c), text);
        }
    }
}

bool readAll(int fd, std::string &data) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.append(buffer, std::size_t(n));
    }
}

bool parseData(const std::string &data, const std::string &path, Key &root) {
    // An empty file is an empty registry; libxml2 would reject it as no document.
    if (data.empty())
        return true;
    xmlDoc *doc = xmlReadMemory(data.data(), int(data.size()), path.c_str(), "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                                    XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    xmlNode *top = xmlDocGetRootElement(doc);
    if (top)
        readKey(top, root);
    xmlFreeDoc(doc);
    return true;
}

// Reads the file; a missing file is an empty registry.
bool parseFile(const std::string &path, Key &root) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file counts as empty. Another failure, such as a refused permission, is
    // reported, which keeps update from replacing a registry it has not seen.
    if (fd < 0)
        return errno == ENOENT;
    std::string data;
    const bool read = readAll(fd, data);
    ::close(fd);
    return read && parseData(data, path, root);
}

using kiv::shell::FileStamp;
using kiv::shell::stampOf;

// The cached registry and the file it was read from. The file stays open
// while it is cached: every write replaces the file, and a file system may
// hand a freed inode number to the next replacement, which within one tick
// of the clock and at the same size would look unchanged. An open file's
// inode is never reused.
std::mutex g_cacheMutex;
std::string g_cachePath;
FileStamp g_cacheStamp;
int g_cacheFd = -1;
// Callers share the tree and read it without the mutex, which works because it is const once
// cached. A caller's shared_ptr keeps an old tree alive after a newer one takes its place here.
std::shared_ptr<const Key> g_cache;

// Holds an exclusive flock for its lifetime, on a file beside the registry. The registry file
// itself will not do: each update replaces it, so a waiter would end up with a lock on the file
// that was replaced.
class FileLock {
  public:
    explicit FileLock(const std::string &path) {
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock() {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

} // namespace

// KIV_REGISTRY wins and is used as it stands; then come XDG_CONFIG_HOME, HOME and the password
// entry, which must be absolute. With HOME=/home/u and neither variable before it set, the result
// is /home/u/.config/kiv/registry.xml. Empty means no place was found.
std::string filePath() {
    if (const char *p = std::getenv("KIV_REGISTRY"); p && *p)
        return p;
    // Relative XDG folders are to be ignored. Without any home the registry
    // is not placed in a shared folder such as /tmp, where another user could
    // lay out a registry that names modules of theirs to load.
    std::string base;
    if (const char *x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
        base = x;
    } else {
        std::string home;
        if (const char *h = std::getenv("HOME"); h && h[0] == '/') {
            home = h;
        } else {
            std::vector<char> buffer(16384);
            passwd entry{};
            passwd *found = nullptr;
            if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
                found->pw_dir && found->pw_dir[0] == '/')
                home = found->pw_dir;
        }
        if (home.empty())
            return {};
        base = home + "/.config";
    }
    return base + "/kiv/registry.xml";
}

std::shared_ptr<const Key> snapshot() {
    std::string path = filePath();
    std::lock_guard lock(g_cacheMutex);
    // The usual case, nothing changed, costs one stat: the cached file is
    // held open, so a replacement never carries its identity.
    if (g_cache && g_cachePath == path) {
        struct stat current;
        FileStamp now;
        if (::stat(path.c_str(), &current) == 0)
            now = stampOf(current);
        if (now == g_cacheStamp)
            return g_cache;
    }
    // Opened while the old cached descriptor is still open, so a new file cannot have the old
    // one's inode number. The stamp comes from the open descriptor, so it describes the very file
    // that is read below even if the path is replaced in the meantime.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FileStamp stamp;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        stamp = stampOf(st);
    if (g_cache && g_cachePath == path && g_cacheStamp == stamp) {
        if (fd >= 0)
            ::close(fd);
        return g_cache;
    }
    // A file that is missing, unreadable or not well-formed gives readers an empty tree; update
    // stops at the last two instead.
    auto root = std::make_shared<Key>();
    std::string data;
    if (fd >= 0 && readAll(fd, data))
        parseData(data, path, *root);
    if (g_cacheFd >= 0)
        ::close(g_cacheFd);
    g_cacheFd = fd;
    g_cache = root;
    g_cachePath = path;
    g_cacheStamp = stamp;
    return g_cache;
}

// The change callback runs while the file lock is held. A nested update from inside it would open
// the lock file a second time and wait without end for the lock this one holds.
HRESULT update(const std::function<void(Key &root)> &change) {
    std::string path = filePath();
    if (path.empty())
        return REGDB_E_WRITEREGDB;
    std::error_code ec;
    // The error code is not looked at: without the folder the lock file cannot be opened, and that
    // fails the call.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FileLock lock(path);
    if (!lock.held())
        return REGDB_E_WRITEREGDB;
    Key root;
    if (!parseFile(path, root))
        return REGDB_E_READREGDB; // never overwrite a registry we could not read
    change(root);
    std::string data = serialise(root);
    // The temporary file sits in the same folder, so the rename stays within one file system and
    // swaps the whole file in one step; readers see the old registry or the new one.
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return REGDB_E_WRITEREGDB;
    bool ok = true;
    for (std::size_t done = 0; done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += std::size_t(n);
    }
    // The data is flushed before the rename, so that the registry's name is not given to a file
    // whose contents have yet to reach the disk.
    ok = ok && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    // close stands first so that the descriptor is closed even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return REGDB_E_WRITEREGDB;
    }
    return S_OK;
}

// A dword comes back as decimal text, so 16 gives "16". Nothing comes back when the key or the
// value is missing; an empty text is a found value.
std::optional<std::string> readString(std::string_view keyPath, std::string_view valueName) {
    auto root = snapshot();
    const Key *k = root->find(keyPath);
    if (!k)
        return std::nullopt;
    const Value *v = k->value(valueName);
    if (!v)
        return std::nullopt;
    if (v->type == Value::Type::Dword)
        return std::to_string(v->dword);
    return v->text;
}

// Strings are not converted: a value holding the text "5" gives nothing.
std::optional<std::uint32_t> readDword(std::string_view keyPath, std::string_view valueName) {
    auto root = snapshot();
    const Key *k = root->find(keyPath);
    const Value *v = k ? k->value(valueName) : nullptr;
    if (!v || v->type != Value::Type::Dword)
        return std::nullopt;
    return v->dword;
}

bool keyExists(std::string_view keyPath) {
    return snapshot()->find(keyPath) != nullptr;
}

std::vector<std::string> subKeyNames(std::string_view keyPath) {
    std::vector<std::string> names;
    auto root = snapshot();
    if (const Key *k = root->find(keyPath))
        for (const auto &c : k->subKeys())
            names.push_back(c->name());
    return names;
}

} // namespace kiv::com::registry

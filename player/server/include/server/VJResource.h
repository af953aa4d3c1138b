// Where the rest of the player finds the component of an entry, by kind, to
// send MOML to its clients.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class CVJComponent;

// Entry names, in the order the resource lists them.
using CVJResponsCollection = std::vector<std::string>;

class CVJResponsEnumerate {
  public:
    explicit CVJResponsEnumerate(std::unique_ptr<CVJResponsCollection> names);
    bool isEnd() const;
    std::string getName() const; // empty at the end
    void next();

  private:
    std::unique_ptr<CVJResponsCollection> m_names;
    std::size_t m_position = 0;
};

class CVJResource {
  public:
    // Kinds of registration; the repository server uses only KindVJIN.
    enum Kind : int { KindVJIN = 0, KindVJOUT = 1, KindVIEWIN = 2 };

    virtual ~CVJResource() = default;

    // Maps the entry name to the component, replacing an earlier one;
    // nothing for another kind.
    void add(int kind, const std::string &entryName, CVJComponent *component);
    CVJComponent *find(int kind, const std::string &entryName) const;
    // Over a copy of the entry names of the kind in ascending byte order;
    // none for another kind.
    std::unique_ptr<CVJResponsEnumerate> enumerate(int kind) const;
    // Forgets every entry; the components are not deleted.
    void clear();

  private:
    friend class CVJComponentConnection;
    using EntryMap = std::map<std::string, CVJComponent *>;
    static constexpr int kKinds = 3;

    const EntryMap *mapOf(int kind) const;
    EntryMap *mapOf(int kind);

    EntryMap m_entries[kKinds];
};

// Where the player's pages live: the pages folder, the template folder of its
// template projects, and the page each page command shows. The page manager
// answers these (CPageManagerFolders).
#pragma once

#include <string>

class CPageFolderInterface {
  public:
    virtual ~CPageFolderInterface() = default;

    // The pages folder, resolved against the data folder.
    virtual std::string getPagesFolderPath() const = 0;
    // "" when the profile names no template folder.
    virtual std::string getTemplateFolder() const = 0;
    // The page kind of a command; 0 for a command that shows no page.
    virtual int getPageKind(int command) const = 0;
    // The resolved path of a page kind; "" when it has none.
    virtual std::string getPagePath(int kind) const = 0;
};

#pragma once

// Checks that every source file includes only its own layer and those below, as the README's
// layout table orders them (lowest first; the folders of one row are one layer), and only
// folders whose library its own library links (a layer beside another, as the site is beside the
// window, must not reach it either). Standard C++ only: it reads the README, the build's list of
// libraries and the sources as text.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kw::test
{

struct LayerTable
{
    /** Each row's folders ("ui", "sound"), lowest layer first. */
    std::vector<std::vector<std::string>> rows;
    /** The row of each folder. */
    std::map<std::string, std::size_t> rowOf;

    /** The library each folder is compiled into, and the libraries each library links
        (directly or not), itself included; empty where the build's list was not read. */
    std::map<std::string, std::string> libraryOf;
    std::map<std::string, std::set<std::string>> reaches;

    /** "layer 6 (ui/, sound/)" */
    std::string describe (const std::string& folder) const;
};

/** The table under the README's "## Layout" heading; empty rows when there is none. */
LayerTable readLayoutTable (const std::string& readme);

/** Reads the build's list into the table: lines "folder <folder> <library>" and "links <library>
    <libraries it links...>". */
void readLibraryLinks (LayerTable& table, const std::string& list);

/** What is wrong with one file's includes, one line each ("ui/X.cpp:12: ..."). path is relative
    to the source root with '/' separators; otherFolders are the root's folders the table does not
    place (an include of one of them is named too). */
std::vector<std::string> checkIncludes (const LayerTable& table, const std::string& path, const std::string& text,
                                        const std::set<std::string>& otherFolders = {});

/** checkIncludes over every .h and .cpp under the table's folders of the source root. */
std::vector<std::string> checkSourceTree (const LayerTable& table, const std::filesystem::path& root);

} // namespace kw::test

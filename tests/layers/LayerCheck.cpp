/*
 * Checks that the source tree keeps the layering its README describes. readLayoutTable reads the
 * rows of the table under "## Layout" into layers, where a later row is a higher layer.
 * readLibraryLinks adds which library each folder is compiled into and, by following the link
 * lines, which libraries each one reaches. checkSourceTree walks every .h and .cpp file under the
 * placed folders in sorted order and hands each one to checkIncludes. checkIncludes reports quoted
 * includes that climb to a higher layer, leave the tree, name an unplaced root folder, or need a
 * library that is not linked.
 */
#include "layers/LayerCheck.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace kw::test
{

namespace
{
    std::string firstComponent (const std::string& path)
    {
        // When there is no slash, find gives npos and the whole string comes back: "midi/Demo.h"
        // gives "midi", while "Demo.h" gives "Demo.h".
        return path.substr (0, path.find ('/'));
    }

    std::string readText (const std::filesystem::path& file)
    {
        std::ifstream in (file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
} // namespace

std::string LayerTable::describe (const std::string& folder) const
{
    // at() throws for a folder that is not in the table; checkIncludes calls this only for placed
    // folders. A second row holding app and ui reads "layer 2 (app/, ui/)".
    const auto row = rowOf.at (folder);
    std::string text = "layer " + std::to_string (row + 1) + " (";

    for (std::size_t i = 0; i < rows[row].size(); ++i)
        text += (i > 0 ? ", " : "") + rows[row][i] + "/";

    return text + ")";
}

LayerTable readLayoutTable (const std::string& readme)
{
    LayerTable table;
    std::istringstream lines (readme);
    std::string line;
    bool inSection = false, inTable = false;
    // A folder is a name in backticks that ends with a slash; only the first cell of a row is
    // searched.
    const std::regex folder ("`([A-Za-z0-9_.-]+)/`");

    while (std::getline (lines, line))
    {
        // A trailing carriage return is dropped so a README with CRLF line endings reads the same.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        // Only a heading that is exactly "## Layout" opens the section, and the next heading after
        // it ends the reading.
        if (line.rfind ("## ", 0) == 0)
        {
            if (inSection)
                break;

            inSection = line == "## Layout";
            continue;
        }

        if (! inSection)
            continue;

        // Lines before the table are skipped, and the first line after it that does not start with
        // "|" ends it.
        if (line.rfind ("|", 0) != 0)
        {
            if (inTable)
                break;

            continue;
        }

        inTable = true;
        // The first cell runs from just after the leading bar to the next bar, or to the end of
        // the line when there is none.
        const auto firstCell = line.substr (1, line.find ('|', 1) - 1);
        std::vector<std::string> folders;

        for (std::sregex_iterator m (firstCell.begin(), firstCell.end(), folder), end; m != end; ++m)
            folders.push_back ((*m)[1]);

        // The heading row and the separator name no folder.
        if (folders.empty())
            continue;

        for (const auto& f : folders)
            table.rowOf[f] = table.rows.size();

        table.rows.push_back (std::move (folders));
    }

    return table;
}

void readLibraryLinks (LayerTable& table, const std::string& list)
{
    std::map<std::string, std::set<std::string>> links;
    std::istringstream lines (list);
    std::string line;

    while (std::getline (lines, line))
    {
        std::istringstream words (line);
        std::string kind, name, other;
        // Each line is read as a kind word and a name followed by more words: "folder NAME
        // LIBRARY" or "links LIBRARY OTHER...".
        words >> kind >> name;

        // A folder line without a library is ignored.
        if (kind == "folder" && words >> other)
            table.libraryOf[name] = other;
        else if (kind == "links")
            while (words >> other)
                links[name].insert (other);
    }

    for (const auto& [folder, library] : table.libraryOf)
    {
        // Each library reaches itself and everything its links reach, found by a depth-first walk;
        // with "links A B" and "links B C", A reaches A, B and C.
        auto& reached = table.reaches[library];
        std::vector<std::string> toVisit{ library };

        while (! toVisit.empty())
        {
            const auto next = toVisit.back();
            toVisit.pop_back();

            // A library already reached is not expanded again, so cycles in the links end the
            // walk.
            if (! reached.insert (next).second)
                continue;

            for (const auto& l : links[next])
                toVisit.push_back (l);
        }
    }
}

std::vector<std::string> checkIncludes (const LayerTable& table, const std::string& path, const std::string& text,
                                        const std::set<std::string>& otherFolders)
{
    std::vector<std::string> findings;
    const auto own = firstComponent (path);

    // Files in a folder the table does not place are not checked.
    if (table.rowOf.count (own) == 0)
        return findings;

    // Only quoted includes match; angle-bracket includes are never checked.
    const std::regex include (R"(^\s*#\s*include\s*"([^"]+)\")");
    std::istringstream lines (text);
    std::string line;

    for (int number = 1; std::getline (lines, line); ++number)
    {
        // Most lines are not directives: they are passed over before the expression sees them.
        const auto first = line.find_first_not_of (" \t");
        std::smatch m;

        // The first-character test skips most lines before the regular expression runs.
        if (first == std::string::npos || line[first] != '#' || ! std::regex_search (line, m, include))
            continue;

        const std::string named = m[1];
        auto target = firstComponent (named);

        // Not under a folder of the root: the compiler looks beside the including file first.
        if (table.rowOf.count (target) == 0 && otherFolders.count (target) == 0)
        {
            // The name is resolved against the including file's folder: "ui/Knob.h" including
            // "Style.h" gives "ui/Style.h", and including "../../x.h" gives "../x.h", which lies
            // outside the tree.
            const auto resolved = (std::filesystem::path (path).parent_path() / named).lexically_normal().generic_string();
            target = firstComponent (resolved);

            if (resolved.rfind ("../", 0) == 0)
            {
                findings.push_back (path + ":" + std::to_string (number) + ": includes \"" + named + "\", outside the source tree");
                continue;
            }
        }

        const auto where = path + ":" + std::to_string (number) + ": " + own + "/, " + table.describe (own) + ", includes \"" + named + "\"";

        // An include that lands in no placed folder is reported only when it names a real root
        // folder missing from the table; anything else passes.
        if (table.rowOf.count (target) == 0)
        {
            if (otherFolders.count (target) != 0)
                findings.push_back (where + ", from " + target + "/, which the README's layout table does not place");
        }
        else if (table.rowOf.at (target) > table.rowOf.at (own))
            findings.push_back (where + " of " + target + "/, " + table.describe (target) + ": a layer above it");
        else if (table.libraryOf.count (own) != 0 && table.libraryOf.count (target) != 0)
        {
            const auto& mine = table.libraryOf.at (own);
            const auto& theirs = table.libraryOf.at (target);

            if (table.reaches.at (mine).count (theirs) == 0)
                findings.push_back (where + " of " + target + "/, compiled into " + theirs + ", which " + mine + " does not link");
        }
    }

    return findings;
}

std::vector<std::string> checkSourceTree (const LayerTable& table, const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::set<std::string> otherFolders;

    // Root folders the table does not name are collected so includes of them can be reported as
    // unplaced.
    for (const auto& entry : fs::directory_iterator (root))
        if (entry.is_directory() && table.rowOf.count (entry.path().filename().string()) == 0)
            otherFolders.insert (entry.path().filename().string());

    std::vector<std::string> findings;
    std::vector<fs::path> files;

    for (const auto& [folder, row] : table.rowOf)
    {
        if (! fs::is_directory (root / folder))
            continue;

        // Only folders the table places are walked, and only .h and .cpp files are checked.
        for (const auto& entry : fs::recursive_directory_iterator (root / folder))
        {
            const auto extension = entry.path().extension();

            if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
                files.push_back (entry.path());
        }
    }

    // Sorting the paths keeps the findings in the same order from run to run.
    std::sort (files.begin(), files.end());

    for (const auto& file : files)
    {
        // The relative path uses forward slashes, which firstComponent and the parent-folder
        // resolution depend on.
        const auto relative = fs::relative (file, root).generic_string();
        const auto found = checkIncludes (table, relative, readText (file), otherFolders);
        findings.insert (findings.end(), found.begin(), found.end());
    }

    return findings;
}

} // namespace kw::test

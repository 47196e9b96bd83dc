#include "paint/FontFolders.h"

#include "records/SafeFile.h"

#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace kw
{
namespace
{
    // The first of the wanted names that this file name is and that has not been found yet.
    template <typename Found>
    juce::String wantedName (const juce::StringArray& fileNames, const Found& found, const juce::String& name)
    {
        for (const auto& n : fileNames)
            if (name.equalsIgnoreCase (n) && found.count (n) == 0)
                return n;
        return {};
    }

#if JUCE_LINUX || JUCE_BSD
    struct Stamp
    {
        long long seconds = 0, nanoseconds = 0;
        bool operator== (const Stamp& o) const { return seconds == o.seconds && nanoseconds == o.nanoseconds; }
    };

    // When a directory last had an entry added, removed or renamed; false when it is not one.
    bool directoryStamp (const std::string& path, Stamp& stamp)
    {
        struct stat info
        {
        };
        if (::stat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return false;
        stamp = { (long long) info.st_mtim.tv_sec, (long long) info.st_mtim.tv_nsec };
        return true;
    }

    struct Listing
    {
        std::map<juce::String, std::string> files; // the file found for each name
        std::vector<std::pair<std::string, Stamp>> folders; // every folder listed, with its stamp
        std::vector<std::string> absentRoots;
        bool complete = true; // false when a folder could not be listed
    };

    // The directory entries' own types are enough to tell folders from files: asking the
    // framework's iterator would look each of the hundreds of font files up on disk.
    void listFolder (const std::string& path, int depth, const juce::StringArray& fileNames, Listing& listing)
    {
        Stamp stamp;
        auto* dir = ::opendir (path.c_str());
        if (dir == nullptr || ! directoryStamp (path, stamp))
        {
            if (dir != nullptr)
                ::closedir (dir);
            listing.complete = false;
            return;
        }
        listing.folders.emplace_back (path, stamp);
        while (const auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);
            if (name == "." || name == "..")
                continue;
            const auto full = path + "/" + name;
            bool isDirectory = entry->d_type == DT_DIR, isFile = entry->d_type == DT_REG;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            {
                struct stat info
                {
                };
                if (::stat (full.c_str(), &info) == 0)
                {
                    isDirectory = S_ISDIR (info.st_mode);
                    isFile = S_ISREG (info.st_mode);
                }
            }
            // Font folders are shallow; the limit keeps a link loop from running on.
            if (isDirectory && depth < 8)
                listFolder (full, depth + 1, fileNames, listing);
            else if (isFile)
                if (const auto match = wantedName (fileNames, listing.files, juce::String::fromUTF8 (name.c_str()));
                    match.isNotEmpty())
                    listing.files[match] = full;
        }
        ::closedir (dir);
    }

    Listing listRoots (const juce::StringArray& fileNames, const juce::Array<juce::File>& roots)
    {
        Listing listing;
        for (const auto& root : roots)
        {
            const auto path = root.getFullPathName().toStdString();
            if (root.isDirectory())
                listFolder (path, 0, fileNames, listing);
            else
                listing.absentRoots.push_back (path);
        }
        return listing;
    }

    // The memory file: a header line, one line per fact and an end line; each line's fields are
    // split by tabs, with any path last. A listing with a name or path holding a tab or a line
    // break is not remembered.
    const char* const memoryHeader = "knobwright font search 1";

    juce::String describe (const juce::StringArray& fileNames, const juce::Array<juce::File>& roots, const Listing& listing)
    {
        juce::StringArray lines{ memoryHeader };
        bool plain = true;
        const auto line = [&lines, &plain] (std::initializer_list<juce::String> fields)
        {
            for (const auto& field : fields)
                plain = plain && ! field.containsAnyOf ("\t\r\n");
            lines.add (juce::StringArray (fields.begin(), (int) fields.size()).joinIntoString ("\t"));
        };
        for (const auto& n : fileNames)
            line ({ "want", n });
        for (const auto& root : roots)
            line ({ "root", root.getFullPathName() });
        for (const auto& [path, stamp] : listing.folders)
            line ({ "folder", juce::String (stamp.seconds), juce::String (stamp.nanoseconds), juce::String::fromUTF8 (path.c_str()) });
        for (const auto& path : listing.absentRoots)
            line ({ "absent", juce::String::fromUTF8 (path.c_str()) });
        for (const auto& [name, file] : listing.files)
            line ({ "found", name, juce::String::fromUTF8 (file.c_str()) });
        lines.add ("end"); // a memory cut short is never taken for a whole one
        return plain ? lines.joinIntoString ("\n") + "\n" : juce::String();
    }

    // The remembered answer when the memory holds one for these names and folders and no folder
    // has changed since.
    std::optional<std::map<juce::String, juce::File>> recall (const juce::File& memoryFile, const juce::StringArray& fileNames,
                                                             const juce::Array<juce::File>& roots)
    {
        if (memoryFile == juce::File())
            return std::nullopt;
        const auto file = readRegularFile (memoryFile, 1024 * 1024);
        if (file.status != FileBytes::Status::read)
            return std::nullopt;
        juce::StringArray lines;
        lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (file.bytes.getData()), (int) file.bytes.getSize()));
        lines.removeEmptyStrings();
        if (lines.size() < 2 || lines[0] != memoryHeader || lines[lines.size() - 1] != "end")
            return std::nullopt;
        lines.remove (lines.size() - 1);

        juce::StringArray wants, rootPaths;
        std::map<juce::String, juce::File> found;
        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray f;
            f.addTokens (lines[i], "\t", "");
            const auto& kind = f[0];
            if (kind == "want" && f.size() == 2)
                wants.add (f[1]);
            else if (kind == "root" && f.size() == 2)
                rootPaths.add (f[1]);
            else if (kind == "folder" && f.size() == 4 && f[1].containsOnly ("-0123456789") && f[2].containsOnly ("0123456789"))
            {
                Stamp now;
                if (! directoryStamp (f[3].toStdString(), now) || ! (now == Stamp{ f[1].getLargeIntValue(), f[2].getLargeIntValue() }))
                    return std::nullopt;
            }
            else if (kind == "absent" && f.size() == 2)
            {
                if (juce::File::isAbsolutePath (f[1]) && juce::File (f[1]).isDirectory())
                    return std::nullopt;
            }
            else if (kind == "found" && f.size() == 3 && fileNames.contains (f[1]) && juce::File::isAbsolutePath (f[2]))
            {
                // A link to a face elsewhere can lose its target without its folder changing.
                struct stat info
                {
                };
                if (::stat (f[2].toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
                    return std::nullopt;
                found[f[1]] = juce::File (f[2]).getParentDirectory();
            }
            else
                return std::nullopt; // not a memory this program wrote
        }
        juce::StringArray wantedRoots;
        for (const auto& root : roots)
            wantedRoots.add (root.getFullPathName());
        if (wants != fileNames || rootPaths != wantedRoots)
            return std::nullopt;
        return found;
    }

    // A folder changed within the last moments may change again within the same tick of its
    // clock; remembering it could miss that change, so such a listing is not kept.
    bool settled (const Listing& listing, std::time_t listedAt)
    {
        for (const auto& folder : listing.folders)
            if (folder.second.seconds >= (long long) listedAt - 2)
                return false;
        return true;
    }
#endif
} // namespace

FontFolderSearch findFontFiles (const juce::StringArray& fileNames, const juce::Array<juce::File>& roots, const juce::File& memoryFile)
{
    FontFolderSearch search;
#if JUCE_LINUX || JUCE_BSD
    if (auto remembered = recall (memoryFile, fileNames, roots))
    {
        search.found = std::move (*remembered);
        search.remembered = true;
        return search;
    }
    const auto listedAt = std::time (nullptr);
    const auto listing = listRoots (fileNames, roots);
    for (const auto& [name, file] : listing.files)
        search.found[name] = juce::File (juce::String::fromUTF8 (file.c_str())).getParentDirectory();
    if (memoryFile != juce::File() && listing.complete && settled (listing, listedAt))
        if (const auto text = describe (fileNames, roots, listing); text.isNotEmpty())
            writeTextSafely (memoryFile, text); // whole or not at all; a failure only means listing again
#else
    juce::ignoreUnused (memoryFile);
    for (const auto& folder : roots)
    {
        if (! folder.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            if (const auto match = wantedName (fileNames, search.found, entry.getFile().getFileName()); match.isNotEmpty())
                search.found[match] = entry.getFile().getParentDirectory();
    }
#endif
    return search;
}

juce::Array<juce::File> fontFolders()
{
    juce::Array<juce::File> folders;
#if JUCE_WINDOWS
    folders.add (juce::File::getSpecialLocation (juce::File::windowsSystemDirectory).getSiblingFile ("Fonts"));
    folders.add (juce::File::getSpecialLocation (juce::File::windowsLocalAppData).getChildFile ("Microsoft/Windows/Fonts"));
#elif JUCE_MAC
    folders.add (juce::File ("/Library/Fonts"));
    folders.add (juce::File ("~/Library/Fonts"));
#else
    juce::StringArray paths;
    paths.addTokens (juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", {}), ";,", "");
    paths.removeEmptyStrings (true);
    if (paths.isEmpty())
        paths.addArray ({ "/usr/share/fonts", "/usr/local/share/fonts", "~/.fonts", "~/.local/share/fonts" });
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) || path.startsWithChar ('~'))
            folders.add (juce::File (path));
#endif
    return folders;
}

juce::File fontSearchMemoryFile()
{
#if JUCE_LINUX || JUCE_BSD
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = juce::File::isAbsolutePath (cacheHome) ? juce::File (cacheHome) : juce::File ("~/.cache");
    return base.getChildFile ("knobwright").getChildFile ("font-search");
#else
    return {};
#endif
}

} // namespace kw

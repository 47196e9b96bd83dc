#include "midi/SmfReader.h"

#include "records/SafeFile.h"

namespace kw
{

SmfReader::Result SmfReader::parse (const std::uint8_t* data, std::size_t size, std::int32_t source)
{
    Result result;
    auto stream = SmfStream::openBytes (data, size, result.error);
    if (stream == nullptr)
        return result;

    MidiEvent e;
    while (stream->next (e))
    {
        e.source += source;
        result.events.push_back (e);
    }
    result.damaged = stream->isDamaged();
    result.recording = stream->isRecording();
    result.inputs = stream->inputs();
    result.cutNote = stream->cutNote();
    result.ok = true;
    return result;
}

std::unique_ptr<SmfStream> SmfReader::open (const juce::File& file, std::string& notice, std::vector<std::string>& inputs)
{
    std::string error;
    auto stream = SmfStream::open (file, error);
    const auto fileName = file.getFileName().toStdString();
    notice.clear();
    inputs.clear();

    if (stream == nullptr)
    {
        notice = "Could not play " + fileName + ": " + error + ".";
        return nullptr;
    }

    if (stream->isDamaged())
        notice = damageNotice (file);
    else if (! stream->cutNote().empty())
        notice = fileName + ": " + stream->cutNote() + ".";

    inputs = stream->inputs();
    for (auto& name : inputs)
        if (name.empty())
            name = inputNameFor (file);
    return stream;
}

std::string SmfReader::damageNotice (const juce::File& file)
{
    return file.getFileName().toStdString() + " is damaged: playing the part that could be read.";
}

SmfReader::Result SmfReader::load (const juce::File& file, std::int32_t source)
{
    const auto fileName = file.getFileName().toStdString();
    Result result;

    // A device or a pipe is refused before anything is read from it: /dev/zero never ends.
    const auto read = readRegularFile (file, maxFileBytes);

    if (file.isDirectory())
        result.error = "it is a folder, not a file";
    else if (read.status == FileBytes::Status::missing)
        result.error = "the file was not found";
    else if (read.status == FileBytes::Status::refused)
        result.error = read.error.toStdString();
    else
        result = parse (static_cast<const std::uint8_t*> (read.bytes.getData()), read.bytes.getSize(), source);

    if (! result.error.empty())
        result.notice = "Could not play " + fileName + ": " + result.error + ".";
    else if (result.damaged)
        result.notice = damageNotice (file);
    else if (! result.cutNote.empty())
        result.notice = fileName + ": " + result.cutNote + ".";

    for (auto& name : result.inputs)
        if (name.empty())
            name = inputNameFor (file);
    return result;
}

std::string SmfReader::inputNameFor (const juce::File& file)
{
    return file.getFileNameWithoutExtension().toStdString() + " (recording)";
}

} // namespace kw

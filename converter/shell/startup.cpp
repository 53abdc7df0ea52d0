/*
 * Decides, before any window exists, whether this start ends, converts from the command line, or
 * runs the window, using an instance lock and the hand-over file. It also keeps two little-endian
 * int16 flags at fixed offsets in a small file to drive the first-run and update-check dialogs
 * through caller-supplied hooks.
 */
#include "startup.h"

#include "files.h"
#include "shellstate.h"

#include "platform/programfolder.h"

#include <filesystem>

namespace vt::converter {

namespace fs = std::filesystem;

StartDecision DecideStart(const std::string& programFolder, const std::string& argumentText, platform::InstanceLock& lock,
                          bool openOnly)
{
    StartDecision d;
    d.ArgumentText = argumentText;
    // The lock is tried exactly once; failing means another copy holds it.
    const bool otherCopy = !lock.TryAcquire();
    // 1. A plain second start asks the running copy to come to the front
    // (a hand-over without a file) and ends.
    if (otherCopy && argumentText.empty()) {
        // An empty path makes the running copy raise its window without opening a file.
        d.HandedOver = WriteHandoverFile(programFolder, "");
        d.Action = StartAction::EndNow;
        return d;
    }
    // 2. An old hand-over is void.
    RemoveFile((fs::path(programFolder) / kHandoverFileName).string());
    // 3. A conversion request runs whether or not another copy runs.
    if (!openOnly && argumentText.find(',') != std::string::npos) {
        lock.Release();
        d.Action = StartAction::ConvertCommandLine;
        return d;
    }
    // 4. A file named on the command line is handed over.
    if (!argumentText.empty() && FileExists(argumentText))
        d.HandedOver = WriteHandoverFile(programFolder, fs::absolute(argumentText).lexically_normal().string());
    // 5. The running copy picks the file up; this one ends.
    if (otherCopy) {
        d.Action = StartAction::EndNow;
        return d;
    }
    // This copy picks up its own hand-over after the window opens; the argument is cleared because
    // the file now carries it.
    d.HandoverPending = true;
    d.ArgumentText.clear();
    d.Action = StartAction::Run;
    return d;
}

AssociateUpdateFlags ReadAssociateUpdateFlags(const std::string& path)
{
    AssociateUpdateFlags flags;
    const auto bytes = ReadWholeFile(path);
    if (!bytes)
        return flags;
    auto get = [&](size_t at) -> int16_t {
        if (bytes->size() < at + 2)
            return 0;
        // Low byte first: bytes FF FF read as -1, and 01 00 read as 1. A file too short for the
        // offset reads as 0.
        return static_cast<int16_t>(uint16_t((*bytes)[at] | ((*bytes)[at + 1] << 8)));
    };
    flags.UpdateCheck = get(kUpdateFlagOffset);
    flags.FirstRunDone = get(kFirstRunFlagOffset);
    return flags;
}

bool WriteAssociateUpdateFlag(const std::string& path, size_t offset, int16_t value)
{
    std::vector<uint8_t> bytes = ReadWholeFile(path).value_or(std::vector<uint8_t>{});
    if (bytes.size() < offset + 2)
        bytes.resize(offset + 2, 0);
    bytes[offset] = uint8_t(uint16_t(value));
    bytes[offset + 1] = uint8_t(uint16_t(value) >> 8);
    return WriteWholeFile(path, bytes);
}

void RunFirstRunAndUpdateCheck(const std::string& programFolder, const FirstRunHooks& hooks)
{
    const std::string path = (fs::path(programFolder) / kAssociateUpdateFileName).string();
    const auto bytes = ReadWholeFile(path);
    // With no usable file, the associations dialog runs once and both flags are zeroed, which also
    // creates the file.
    if (!bytes || bytes->size() < 2) {
        if (hooks.ShowAssociations)
            hooks.ShowAssociations();
        WriteAssociateUpdateFlag(path, kUpdateFlagOffset, 0);
        WriteAssociateUpdateFlag(path, kFirstRunFlagOffset, 0);
    }
    const AssociateUpdateFlags flags = ReadAssociateUpdateFlags(path);
    // A first run shows the update dialog directly, with no check. Later runs check only while the
    // update flag is -1, and that flag is never reset here. The first-run flag is then set to 1 in
    // both cases.
    if (flags.FirstRunDone == 0 || flags.UpdateCheck == -1) {
        if (flags.FirstRunDone == 0) {
            if (hooks.ClearStartupFlag)
                hooks.ClearStartupFlag();
            if (hooks.ShowUpdateDialog)
                hooks.ShowUpdateDialog();
        } else if (hooks.CheckForUpdate && hooks.CheckForUpdate()) {
            if (hooks.ShowUpdateDialog)
                hooks.ShowUpdateDialog();
        }
        WriteAssociateUpdateFlag(path, kFirstRunFlagOffset, 1);
    }
}

} // namespace vt::converter

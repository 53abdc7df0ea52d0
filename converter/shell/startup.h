// The first steps of start-up, before any window: the single-instance rule,
// the hand-over of a file to a running copy and the command-line conversion
// request; and the first-run and update-check flags.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vt::platform {
class InstanceLock;
}

namespace vt::converter {

enum class StartAction {
    EndNow,              // another copy runs (a file may have been handed over)
    ConvertCommandLine,  // the argument text is a conversion request
    Run,                 // open the main window
};

struct StartDecision {
    StartAction Action = StartAction::Run;
    std::string ArgumentText;
    bool HandoverPending = false;
    bool HandedOver = false; // a file path was written for the running copy
};

// Steps 1 to 5 of start-up, in |programFolder| (the folder of the lock and
// the hand-over file). |lock| is tried here; it stays held for the
// life of the program when the main window is to open.
// With |openOnly| (the program was started as "velotrope --open FILE") the
// argument text is a file to show and never a conversion request.
StartDecision DecideStart(const std::string& programFolder, const std::string& argumentText,
                          platform::InstanceLock& lock, bool openOnly = false);

// The command-line option that names one file to show.
inline constexpr char kOpenOption[] = "--open";

// "associateupdate.src": update check flag (int16 at 29999, -1 = check at
// start-up) and first-run-done flag (int16 at 30001, 1 after the first run).
struct AssociateUpdateFlags {
    int16_t UpdateCheck = 0;
    int16_t FirstRunDone = 0;
};
inline constexpr size_t kUpdateFlagOffset = 29999;
inline constexpr size_t kFirstRunFlagOffset = 30001;

// Step 16 of start-up. The hooks stand for the file associations dialog, the
// update dialog and the update check (which says whether an update exists).
struct FirstRunHooks {
    std::function<void()> ShowAssociations;
    std::function<void()> ShowUpdateDialog;
    std::function<bool()> CheckForUpdate;
    std::function<void()> ClearStartupFlag;
};
void RunFirstRunAndUpdateCheck(const std::string& programFolder, const FirstRunHooks& hooks);
AssociateUpdateFlags ReadAssociateUpdateFlags(const std::string& path);
bool WriteAssociateUpdateFlag(const std::string& path, size_t offset, int16_t value);

} // namespace vt::converter

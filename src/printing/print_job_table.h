#pragma once
// The one table of a started print: for each state it can be in and each event that can meet it,
// the next state, the notice it raises and why it failed. Status replies, the answers to Start,
// Stop, Pause and Resume, silence, removal and a new print on the printer all go through it.
#include <cstdint>
#include <string>

namespace printing {

// Starting: the Start is out. Accepted: answered (or timed out), not yet named printing by the printer.
enum class PrintPhase : uint8_t { Starting, Accepted, Printing, Stopping, Lost, Finished, Failed, Cancelled, Count };

// Reply events come in threes: the printer names this job (or leaves the job out), no job, or another.
enum class PrintEvent : uint8_t {
    PrintingOurs, PrintingNone, PrintingOther,
    PausedOurs, PausedNone, PausedOther,
    FinishedOurs, FinishedNone, FinishedOther,
    ErrorOurs, ErrorNone, ErrorOther,
    ReadyOurs, ReadyNone, ReadyOther,
    BootingOurs, BootingNone, BootingOther,  // "disconnected", "connecting", "connected": no word of a print
    StartAccepted, StartRefused, StartUnanswered,
    StopSent, StopAccepted, StopRefused, StopUnanswered,
    StopOverdue,      // the printer still prints kRepliesToCarryOut replies after the Stop
    PrinterSilent,    // no settled word of the printer for kSilentPollsToLoseJob polls or more
    PrinterRemoved,   // the user removed the printer
    NewPrintStarted,  // another print was started on the printer
    BeginOverdue,     // still not naming the print kPollsToBeginPrint settled replies after the Start was answered
    PauseSent, PauseAccepted, PauseRefused, PauseUnanswered,
    PauseOverdue,     // the printer still prints kRepliesToCarryOut replies after the Pause
    ResumeSent, ResumeAccepted, ResumeRefused, ResumeUnanswered,
    ResumeOverdue,    // the printer is still paused kRepliesToCarryOut replies after the Resume
    StartNotSent,     // the Start never reached the link service (no connection): not started
    // "finished" from a reply that names no job by member: until the printer has been seen with
    // the print, that is the previous print's end, not this one's.
    FinishedUnnamed,
    Count
};

enum class PrintNotice : uint8_t { None, Finished, Failed, Cancelled, Resumed, NotCarriedOut };

struct PrintStep {
    PrintPhase next;
    PrintNotice notice;
    const char* reason;  // translation key of a failure or of a command not carried out ("" otherwise)
};

PrintStep printStep(PrintPhase phase, PrintEvent event);

// The event of a status word for a job: false for a word that tells nothing of a print.
// named is the job the reply names ("" when it names none by member).
bool replyEvent(const std::string& word, const std::string& named, const std::string& jobUuid, PrintEvent& out);
// A reply event of a printer that is answering and settled (not booting): it says where a print stands.
bool settledReply(PrintEvent event);

// The job state (kJob...) a print shows in its phase.
int jobStateOf(PrintPhase phase);

const char* phaseName(PrintPhase phase);
const char* eventName(PrintEvent event);

}  // namespace printing

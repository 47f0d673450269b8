#pragma once

#include "CardReading.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace selvo::idcard {

// The reader setting ([Options] IdCardReader): "0" switches reading off; empty takes every reader;
// any other text the readers whose name contains it (letter case aside).
bool ReadingSwitchedOff(std::string_view readerSetting);
bool ReaderChosen(std::string_view readerName, std::string_view readerSetting);

// Watches the PC/SC readers on a thread of its own and reads each identity card put into one (or found in
// one at the start). Readers plugged in later and a service stopped and started again are picked up; a
// missing service is waited for. Nothing read is logged or kept.
// Made and destroyed on one thread (the UI thread); the listener is called on the watch's thread, never
// after the destructor has returned, and must not block.
class IdCardWatch final
{
public:
    using Listener = std::function<void(const CardReading&)>;

    // Without `withJmbg` no reading carries the JMBG: it is dropped as the card is read.
    IdCardWatch(std::string readerSetting, bool withJmbg, Listener listener);
    // Cancels the wait (SCardCancel, sent from a thread of its own) and waits a moment (300 ms at most) for
    // the thread to end; a thread held up by a hung service is left, and the next watch takes it up instead
    // of starting another: one watch thread and one cancel at most, however often a dialog opens.
    ~IdCardWatch();
    // Reads again the cards in the chosen readers (within the wait's second), as when they were put in: the
    // porter's answer to a reading that failed.
    void ReadAgain();
    IdCardWatch(const IdCardWatch&) = delete;
    IdCardWatch& operator=(const IdCardWatch&) = delete;

    // What the thread and the watch share; the thread keeps it alive should it outlive the watch.
    struct Shared;

private:
    bool m_running = false; // a thread is watching for this watch (its own, or one taken up)
    std::shared_ptr<Shared> m_shared;
    std::jthread m_thread;
};

} // namespace selvo::idcard

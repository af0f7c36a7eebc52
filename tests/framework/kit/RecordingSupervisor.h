// A supervisor that records what controls pass up to it: the kind of message, its id, the
// value word, the three values, the modifier keys and the time, in arrival order. Put it
// above the controls under test (as the supervisor of their root view or parent): what a
// messenger passes up arrives at its supervisor's Dispatch operations.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/process/CMessenger.h"
#include "framework/process/Messages.h"
#include "framework/views/CButtonControl.h"

namespace kvtest {

struct Recorded {
    enum Kind { kCommand, kValue, kOther };
    Kind kind = kOther;
    uint32_t id = 0;
    // Value messages only.
    uint32_t word = 0;
    double values[3] = {0, 0, 0};
    // Which payload the value message carried: "number", "button", "word", "objid" or "" (none).
    std::string payload;
    uint32_t modifiers = 0;
    double time = 0;
    Tarvik::CMessenger* sender = nullptr;
};

class RecordingSupervisor : public Tarvik::CMessenger {
public:
    // Enabled, so that the target chain climbs through it to the messengers above; left
    // inactive, so that it does not take the target itself.
    RecordingSupervisor() { SetEnabled(true); }

    // What the recorder answers to the messages it takes (handled or not).
    bool answer = true;
    // Passes each message on to this messenger after recording it, when set.
    Tarvik::CMessenger* next = nullptr;
    std::vector<Recorded> log;

    bool DispatchCommand(Tarvik::CCommandMessage& msg) override
    {
        Recorded r = Base(msg, Recorded::kCommand);
        log.push_back(r);
        return next != nullptr ? next->DispatchCommand(msg) : answer;
    }

    bool DispatchValue(Tarvik::CValueMessage& msg) override
    {
        Recorded r = Base(msg, Recorded::kValue);
        r.word = msg.value;
        if (!Read<Tarvik::CNumber>(msg, r, "number", [](const Tarvik::CNumber& n) { return n.value; }) &&
            !Read<Tarvik::EButtonValue>(msg, r, "button", [](Tarvik::EButtonValue v) { return double(v); }) &&
            !Read<uint32_t>(msg, r, "word", [](uint32_t v) { return double(v); }))
            Read<Tarvik::CObjID>(msg, r, "objid", [](const Tarvik::CObjID& v) { return double(v.id); });
        log.push_back(r);
        return next != nullptr ? next->DispatchValue(msg) : answer;
    }

    bool DispatchOther(Tarvik::CMessage& msg) override
    {
        log.push_back(Base(msg, Recorded::kOther));
        return next != nullptr ? next->DispatchOther(msg) : answer;
    }

    // The value messages only, as {word, first value} pairs, for compact assertions.
    std::vector<std::pair<uint32_t, double>> Words() const
    {
        std::vector<std::pair<uint32_t, double>> out;
        for (const Recorded& r : log)
            if (r.kind == Recorded::kValue)
                out.emplace_back(r.word, r.values[0]);
        return out;
    }

    void Clear() { log.clear(); }

private:
    static Recorded Base(const Tarvik::CMessage& msg, Recorded::Kind kind)
    {
        Recorded r;
        r.kind = kind;
        r.id = msg.id;
        r.modifiers = msg.modifiers.bits;
        r.time = msg.time;
        r.sender = msg.sender;
        return r;
    }

    template <typename T, typename F>
    static bool Read(const Tarvik::CValueMessage& msg, Recorded& r, const char* name, F toDouble)
    {
        auto* typed = dynamic_cast<const Tarvik::CValMsg<T>*>(&msg);
        if (typed == nullptr)
            return false;
        r.payload = name;
        r.values[0] = toDouble(typed->newValue);
        r.values[1] = toDouble(typed->oldValue);
        r.values[2] = toDouble(typed->startValue);
        return true;
    }
};

// The value messages of one id as (word, first value), in order.
inline std::vector<std::pair<uint32_t, double>> WordsOf(const std::vector<Recorded>& log, uint32_t id)
{
    std::vector<std::pair<uint32_t, double>> out;
    for (const Recorded& r : log)
        if (r.kind == Recorded::kValue && r.id == id)
            out.emplace_back(r.word, r.values[0]);
    return out;
}

}  // namespace kvtest

#pragma once

// Helpers shared by the tests of the foundation's values.

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/LogHook.h"
#include "foundation/data/String.h"

namespace kvtest {

using namespace qmfoundation;

inline std::u16string Units(const data::IQMString* s)
{
    std::u16string units(static_cast<size_t>(s->Length()), u'\0');
    s->GetCharacters(units.data(), 0, s->Length());
    return units;
}

// UTF-8 of a string, converted without any pool.
inline std::string Utf8(const data::IQMString* s)
{
    if (!s)
        return "<null string>";
    std::string out(static_cast<size_t>(s->Length()) * 3 + 1, '\0');
    s->GetCString(out.data(), static_cast<int32_t>(out.size()), util::UTF8::Shared());
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

inline data::IQMString* Str(const char* utf8)
{
    return data::IQMString::MakeFromUTF8(utf8);
}

// Every test body runs inside a pool of its own.
class PoolTest : public ::testing::Test {
protected:
    base::AutoReleaseScope pool_;
};

// Captures what the values layer logs while it lives.
class LogCapture {
public:
    struct Line {
        int32_t level;
        std::string text;
    };

    LogCapture()
    {
        previous_ = impl::SetLogHook(&Hook);
        Lines().clear();
    }
    ~LogCapture() { impl::SetLogHook(previous_); }
    const std::vector<Line>& lines() const { return Lines(); }

private:
    static std::vector<Line>& Lines()
    {
        static std::vector<Line> lines;
        return lines;
    }
    static void Hook(int32_t level, const char* format, va_list args)
    {
        QMRef<data::MutableString> text(data::MutableString::Create(0));
        text->AppendFormatV(format, args);
        Lines().push_back({level, Utf8(text.get())});
    }
    impl::LogVHook previous_;
};

// A counted object that records its destruction into a shared log of names.
class Probe final : public util::QMRefCountT<IQMType> {
public:
    static Probe* Create(int id, std::vector<int>* destroyed) { return new Probe(id, destroyed); }
    int id() const { return id_; }

private:
    Probe(int id, std::vector<int>* destroyed) : id_(id), destroyed_(destroyed) {}
    ~Probe() override
    {
        if (destroyed_)
            destroyed_->push_back(id_);
    }
    int id_;
    std::vector<int>* destroyed_;
};

template <class E, class F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return Utf8(e.Message());
    }
    ADD_FAILURE() << "expected exception was not thrown";
    return "<not thrown>";
}

}  // namespace kvtest

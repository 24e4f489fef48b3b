#include "base/console.hpp"

#include <iostream>
#include <streambuf>

namespace mst {

namespace {

// Appends everything written to it to a shared list, tagged with its stream.
class TaggedBuffer : public std::streambuf {
public:
    TaggedBuffer(CapturedConsole& into, bool is_error) : into_(into), is_error_(is_error) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        append(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    void append(const char* s, std::size_t n) {
        if (into_.empty() || into_.back().first != is_error_) into_.emplace_back(is_error_, std::string());
        into_.back().second.append(s, n);
    }
    CapturedConsole& into_;
    bool is_error_;
};

thread_local std::ostream* captured_out = nullptr;
thread_local std::ostream* captured_err = nullptr;

}  // namespace

struct ConsoleCapture::Streams {
    CapturedConsole text;
    TaggedBuffer out_buffer{text, false};
    TaggedBuffer err_buffer{text, true};
    std::ostream out{&out_buffer};
    std::ostream err{&err_buffer};
};

std::ostream& console_out() { return captured_out ? *captured_out : std::cout; }
std::ostream& console_err() { return captured_err ? *captured_err : std::cerr; }

ConsoleCapture::ConsoleCapture() : streams_(std::make_unique<Streams>()) {
    captured_out = &streams_->out;
    captured_err = &streams_->err;
}

ConsoleCapture::~ConsoleCapture() {
    if (captured_out == &streams_->out) {
        captured_out = nullptr;
        captured_err = nullptr;
    }
}

CapturedConsole ConsoleCapture::take() {
    captured_out = nullptr;
    captured_err = nullptr;
    return std::move(streams_->text);
}

void replay(const CapturedConsole& captured) {
    for (const auto& [is_error, text] : captured) {
        std::ostream& stream = is_error ? std::cerr : std::cout;
        stream << text << std::flush;
    }
}

}  // namespace mst

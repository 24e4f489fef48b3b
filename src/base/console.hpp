#pragma once
// The console as the program writes to it: standard output and standard
// error, unless a ConsoleCapture on the current thread collects what this
// thread writes, to be shown later in one piece (a group analysed on a
// worker thread shows its lines only when the group is done, in group order).

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mst {

// This thread's standard output and error.
std::ostream& console_out();
std::ostream& console_err();

// What a capture collected: each piece of text with the stream it was
// written to (false = output, true = error), in writing order.
using CapturedConsole = std::vector<std::pair<bool, std::string>>;

// While alive, console_out() and console_err() of the constructing thread
// write into this capture. Captures do not nest.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Ends the capture and returns what it collected.
    CapturedConsole take();

private:
    struct Streams;
    std::unique_ptr<Streams> streams_;
};

// Writes captured text to the real standard output and error, in order.
void replay(const CapturedConsole& captured);

}  // namespace mst

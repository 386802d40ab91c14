// The confirmation box: a process-wide service with a replaceable handler.
// Without a handler it asks on the terminal when standard input and standard
// error are terminals, and answers Cancel otherwise, so nothing happens unasked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zarnel {

enum class TMessageAnswer : uint8_t { mrYes, mrNo, mrCancel };

using TMessageBoxHandler =
    std::function<TMessageAnswer(const std::string& Text, const std::string& Caption)>;

// Installs Handler (an empty one restores the default) and returns the one before.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler);
// Asks Yes / No / Cancel with the question icon.
TMessageAnswer MessageBox(const std::string& Text, const std::string& Caption);
// The terminal form of the question, "[y]es, [n]o, [c]ancel"; Cancel at end of input.
TMessageAnswer TerminalMessageBox(const std::string& Text, const std::string& Caption);

}  // namespace zarnel

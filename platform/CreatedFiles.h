// The files the component has created and not yet finished with (a temporary
// archive, a new archive being written), removed when the process ends on a
// signal. The component installs no signal handler of its own: a program
// that wants the clean-up asks for it. Installed with the component.
#pragma once

#include "platform/ZarnelExport.h"

namespace zarnel {

// Unlinks every such file. Async-signal-safe: a program's own signal handler
// may call it.
ZARNEL_API void RemoveRegisteredFiles();
// SIGINT, SIGTERM and SIGHUP remove those files and then end the process with
// the signal's default action (replacing the handlers installed before).
ZARNEL_API void RemoveRegisteredFilesOnTerminationSignals();

}  // namespace zarnel

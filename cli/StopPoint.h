// Known moments at which the tests stop the tool, to kill it there: every
// event of the component that the tool hears (an entry begun, a block coded,
// an entry finished) is one. The tool built for the tests, zarnel-stoppable,
// stops itself at the event ZARNEL_STOP_AT_EVENT names; the zarnel tool that
// is installed has no such code.
#pragma once

namespace zarnel::cli {

// Counts one event. In zarnel-stoppable, with ZARNEL_STOP_AT_EVENT=N (N from
// 1) in the environment, the Nth event stops the whole process (SIGSTOP)
// until a SIGCONT, after which it goes on as if nothing had happened, or a
// SIGKILL. In zarnel it does nothing.
void EventPoint();

}  // namespace zarnel::cli

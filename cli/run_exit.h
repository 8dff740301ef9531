// Ending a run early with its exit code: a stage that cannot go on throws run_exit,
// and the program's run() returns its code, once the objects of the stages between
// have closed their files on the way out.
#pragma once

namespace suite {

// What a stage throws to end the run; code is the program's exit code.
struct run_exit {
    int code;
};

// Ends the run with this exit code.
[[noreturn]] inline void end_run(int code) {
    throw run_exit{code};
}

// Runs a run and gives its exit code: the one it returned, or the one it ended with.
template <class Run>
int exit_code_of(Run&& run) {
    try {
        return run();
    } catch (const run_exit& e) {
        return e.code;
    }
}

}  // namespace suite

#pragma once

#include <exception>
#include <functional>

namespace corvalen {

// What the controls ask of the program without knowing it, as hooks the application sets:
// where an error that escapes program code goes, and that an idle step runs soon. Unset, an
// error is written to standard error and no idle step is asked for.

using ErrorSink = std::function<void(std::exception_ptr error)>;
void setErrorSink(ErrorSink sink);
void reportError(std::exception_ptr error) noexcept;

void setIdleRequest(std::function<void()> request);
void requestIdleStep();

// Program code called from the platform (handlers, ticks, a menu about to open) runs through
// here: an exception goes to the error sink and never crosses the event loop.
template <class F> void guard(F &&f) noexcept
{
    try {
        f();
    } catch (...) {
        reportError(std::current_exception());
    }
}

} // namespace corvalen

/*
 * Keeps one error sink and one idle request for the whole program, each in a function-local static
 * built on first use, so a setter also works during static initialization.
 */
#include "hooks.h"

#include "errors.h"

#include <cstdio>

namespace corvalen {

namespace {

ErrorSink &errorSink()
{
    static ErrorSink sink;
    return sink;
}

std::function<void()> &idleRequest()
{
    static std::function<void()> request;
    return request;
}

void writeToStandardError(std::exception_ptr error)
{
    try {
        // EAbort has to be caught before its base std::exception to stay silent.
        std::rethrow_exception(error);
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corvalen: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "corvalen: unknown error\n");
    }
}

} // namespace

void setErrorSink(ErrorSink sink)
{
    errorSink() = std::move(sink);
}

void reportError(std::exception_ptr error) noexcept
{
    // The function is noexcept, so an exception leaving a sink would otherwise terminate the
    // program.
    try {
        if (errorSink())
            errorSink()(error);
        else
            writeToStandardError(error);
    } catch (...) {
        // Reporting failed too: nothing more can be said.
    }
}

void setIdleRequest(std::function<void()> request)
{
    idleRequest() = std::move(request);
}

void requestIdleStep()
{
    if (idleRequest())
        idleRequest()();
}

} // namespace corvalen

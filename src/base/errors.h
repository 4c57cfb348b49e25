#pragma once

#include <QString>
#include <exception>

namespace corvalen {

// Failures travel as exceptions carrying the text the user will read in the error box.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }
    // The error's kind as the start-up report names it.
    virtual const char *kind() const noexcept { return "Exception"; }

private:
    QString message_;
    QByteArray utf8_;
};

#define CORVALEN_EXCEPTION_KIND(Name)                                                              \
    class Name : public Exception {                                                                \
    public:                                                                                        \
        using Exception::Exception;                                                                \
        const char *kind() const noexcept override { return #Name; }                               \
    };

CORVALEN_EXCEPTION_KIND(EFOpenError)   // a file cannot be opened for reading
CORVALEN_EXCEPTION_KIND(EFCreateError) // a file cannot be created or replaced
CORVALEN_EXCEPTION_KIND(EWriteError)   // not all bytes could be written
CORVALEN_EXCEPTION_KIND(EReadError)    // bytes of a file being read are gone
CORVALEN_EXCEPTION_KIND(EOutOfMemory)  // the work does not fit in memory

#undef CORVALEN_EXCEPTION_KIND

// Dropped by the error handling without a box.
class EAbort : public Exception {
public:
    EAbort() : Exception(QString()) {}
    const char *kind() const noexcept override { return "EAbort"; }
};

} // namespace corvalen

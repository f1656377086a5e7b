// Exception classes of the runtime layer. Every failure the tool reports is one of these; the
// message is UTF-8 and is the only part the error dialog shows.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// Stream family.
class EStreamError : public Exception {
  public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};
class EFilerError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};
class EWriteError : public EFilerError {
  public:
    using EFilerError::EFilerError;
};
class EReadError : public EFilerError {
  public:
    using EFilerError::EFilerError;
};

// Lists.
class EStringListError : public Exception {
  public:
    using Exception::Exception;
};

// Memory.
class EHeapMemoryError : public Exception {
  public:
    using Exception::Exception;
};
class EOutOfMemory : public EHeapMemoryError {
  public:
    EOutOfMemory() : EHeapMemoryError("Out of memory") {}
};

// Resources.
class EResNotFound : public Exception {
  public:
    using Exception::Exception;
};

#include <new>

// Runs f; memory running out on the way becomes EOutOfMemory.
template <class F> decltype(auto) GuardMemory(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

// The toolkit's exception classes: the base class every exception of the
// component derives from, and the stream, file and conversion errors that the
// platform layer raises and the component passes through.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace zarnel {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

private:
  std::string FMessage;
};

#define ZARNEL_EXCEPTION_CLASS(Name, Base) \
  class Name : public Base {               \
  public:                                  \
    using Base::Base;                      \
  }

ZARNEL_EXCEPTION_CLASS(EStreamError, Exception);
ZARNEL_EXCEPTION_CLASS(EFCreateError, EStreamError);
ZARNEL_EXCEPTION_CLASS(EFOpenError, EStreamError);
ZARNEL_EXCEPTION_CLASS(EReadError, EStreamError);
ZARNEL_EXCEPTION_CLASS(EWriteError, EStreamError);
ZARNEL_EXCEPTION_CLASS(EInOutError, Exception);
ZARNEL_EXCEPTION_CLASS(EConvertError, Exception);

}  // namespace zarnel

// Morvane rollback command: what a run raised, as the user reads it: the
// error's message and kind, the top-level error box, and the box shown when
// the program cannot start.
#include "morvane/command/rollback_command.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "morvane/errors.h"
#include "report_parts.h"

namespace morvane::command {

using detail::Facts;
using detail::Make;
using detail::OutputExists;
using detail::Short;

namespace {

std::string OwnMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

std::exception_ptr NestedOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::nested_exception& nested) {
    return nested.nested_ptr();
  } catch (...) {
    return nullptr;
  }
}

// The row of an error, and its gloss with the error's facts.
std::pair<Outcome, std::string> ErrorRow(const std::exception_ptr& error,
                                         const std::string& message) {
  const auto row = [](Outcome outcome, Facts facts = {}) {
    return std::pair{outcome, Fill(RowOf(outcome).english, facts)};
  };
  try {
    std::rethrow_exception(error);
  } catch (const EFOpenError&) {
    return row(Outcome::CannotOpen);
  } catch (const EFCreateError&) {
    return row(Outcome::CannotCreate);
  } catch (const EWriteError&) {
    return row(Outcome::WriteFailed);
  } catch (const EAtlasError& e) {
    return row(
        e.Problem() == AtlasProblem::Rotation ? Outcome::AtlasBeyondOldForm : Outcome::InvalidAtlas,
        {{"message", message}});
  } catch (const ELimitError&) {
    return row(Outcome::BeyondLimit, {{"message", message}});
  } catch (const ECurveError& e) {
    return row(Outcome::UnreadableCurve, {{"path", e.Path()}});
  } catch (const EBinaryError& e) {
    return row(Outcome::UnreadableBinary,
               {{"offset", std::to_string(e.Offset())}, {"what", e.What()}});
  } catch (const EEncodingError& e) {
    if (e.Line() == 0)
      return {Outcome::EncodingError, Short(RowOf(Outcome::EncodingError).english)};
    return row(Outcome::EncodingError,
               {{"offset", std::to_string(e.Offset())}, {"line", std::to_string(e.Line())}});
    // The kinds below say the data has not the shape of a skeleton; they
    // leave the try and are answered after it.
  } catch (const EInvalidCast&) {
  } catch (const EJSONException&) {
  } catch (const EConvertError&) {
  } catch (const EOverflow&) {
  } catch (const EInvalidOp&) {
  } catch (const std::bad_alloc&) {
    return row(Outcome::OutOfMemory);
  } catch (const EMorvaneError& e) {
    return row(Outcome::EngineFault, {{"kind", e.KindName()}, {"message", message}});
  } catch (const std::exception&) {
    return row(Outcome::UnexpectedError, {{"message", message}});
  } catch (...) {
    return row(Outcome::UnknownException);
  }
  return row(Outcome::InvalidSkeleton, {{"message", message}});
}

}  // namespace

std::string ErrorMessage(const std::exception_ptr& error) {
  std::string message = OwnMessage(error);
  std::exception_ptr innermost = error;
  while (std::exception_ptr inner = NestedOf(innermost)) innermost = inner;
  if (innermost != error) {
    std::string innerMessage = OwnMessage(innermost);
    if (!innerMessage.empty()) message = std::move(innerMessage);
  }
  return message;
}

std::string ErrorKindName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EMorvaneError& e) {
    return e.KindName();
  } catch (const std::exception& e) {
    const char* name = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    if (status == 0 && readable) return readable.get();
#endif
    return name;
  } catch (...) {
    return "unknown";
  }
}

std::string WithFullStop(std::string message) {
  // A character beyond ASCII ends in a byte of 0x80 or more in UTF-8, and
  // its code is above that of '.' too, so the last byte decides.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

Report ReportError(const std::exception_ptr& error, std::string_view title, Language language) {
  try {
    std::rethrow_exception(error);
  } catch (const EOutputTaken& taken) {
    return OutputExists(taken.Path(), taken.Link(), language);
  } catch (...) {
  }
  const std::string message = ErrorMessage(error);
  auto [outcome, gloss] = ErrorRow(error, message);
  if (const char* own = RowOf(outcome).chinese) {
    // A row with a text of its own: the box shows that text, the error (or
    // the key a curve's refusal names) in it.
    std::string path, offset, what;
    try {
      std::rethrow_exception(error);
    } catch (const ECurveError& e) {
      path = e.Path();
    } catch (const EBinaryError& e) {
      offset = std::to_string(e.Offset());
      what = e.What();
    } catch (...) {
    }
    return Make(
        outcome,
        Fill(own, {{"message", message}, {"path", path}, {"offset", offset}, {"what", what}}),
        std::move(gloss), language, title);
  }
  // Otherwise the error's own message, in either language.
  Report report = Make(outcome, message, std::move(gloss), language, title);
  report.box.text = WithFullStop(message);
  return report;
}

Box FatalErrorBox(const std::exception_ptr& error, std::string_view module) {
  std::string text = "Exception " + ErrorKindName(error) + " in module ";
  text.append(module).append(".\n").append(WithFullStop(ErrorMessage(error)));
  return Box{std::move(text), "Application Error", kMbOk | kMbIconError};
}

}  // namespace morvane::command

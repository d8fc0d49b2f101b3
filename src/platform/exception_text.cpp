/*
 * Sorts a stored exception by rethrowing it and letting the catch clauses pick its type; `failure`
 * must not be null.
 */
#include "platform/exception_text.hpp"

namespace quor::platform {

std::string describe_exception(std::exception_ptr failure, std::string_view otherwise) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(otherwise);
    }
}

}  // namespace quor::platform

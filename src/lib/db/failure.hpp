#pragma once

#include <stdexcept>

namespace quor::db {

/// A failure answered with a text of the host's own (a decoding or file error, a batch item's
/// error with its item) rather than a DatabaseError.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quor::db

#pragma once

#include "platform/permissions.hpp"

namespace quor::config {

/// The platform commands the page may call, each from window "main" showing our own page: the
/// open and save dialogs, whole-file read and write, the staged replacement of a picked file and
/// the save-as copy that the interface uses, and the rest of the standard allowance. Everything else (the log command, the other file commands, window
/// changes from the page) is refused.
platform::PermissionGrants permission_grants();

}  // namespace quor::config

#include "platform/automation.hpp"

namespace quor::platform {

bool automation_enabled() { return false; }

void prepare_automation(WebKitWebContext*) {}

void attach_automation(MainWindow&) {}

}  // namespace quor::platform

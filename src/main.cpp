#include <exception>
#include <iostream>

#include "lib/run.hpp"

namespace {

int host_main() { return quor::run(); }

}  // namespace

int main() {
    try {
        return host_main();
    } catch (const std::exception& e) {
        std::cerr << "fatal error: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "fatal error" << std::endl;
    }
    return 101;
}
